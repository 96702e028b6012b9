"""Runs the real program in a temporary folder, natively or under Wine, from the same cases.

The target and the build come from the environment that CTest sets:
  FLINTMERE_TARGET     linux | windows
  FLINTMERE_BUILD_DIR  the CMake build folder of that target
  FLINTMERE_TESTLIB_DIR  optional: another build of the test vendor library

Each case gets a fresh program folder with the chosen vendor libraries beside the program, a
scenario for the test vendor library, and a journal of the calls it received. A run returns the
exact console bytes, the exit code, the log bytes and the journal.
"""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

TARGET = os.environ.get("FLINTMERE_TARGET", "linux")
BUILD_DIR = os.path.abspath(os.environ.get("FLINTMERE_BUILD_DIR", "."))
WINDOWS = TARGET == "windows"
EXE = ".exe" if WINDOWS else ""
LIB = ".dll" if WINDOWS else ".so"
SEP = "\\" if WINDOWS else "/"
SEPARATOR = b"-" * 77 + b"\r\n"
RUN_TIMEOUT = 60
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RECORD_SCHEMA = os.path.join(SOURCE_DIR, "app", "run-record.schema.json")
_record_validator = None


def record_validator():
    """The run record's schema, checked itself once."""
    global _record_validator
    if _record_validator is None:
        import jsonschema
        with open(RECORD_SCHEMA, encoding="utf-8") as f:
            schema = json.load(f)
        jsonschema.Draft7Validator.check_schema(schema)
        _record_validator = jsonschema.Draft7Validator(schema)
    return _record_validator


def record_name(log_name):
    """flintmere.log -> flintmere-run.json."""
    return (log_name[:-4] if log_name.endswith(".log") else log_name) + "-run.json"


def native_path(path):
    """A host path as the program sees it."""
    if WINDOWS:
        return "Z:" + os.path.abspath(path).replace("/", "\\")
    return os.path.abspath(path)


class Wine:
    """A Wine prefix of the test process's own, copied from the build's template, with exactly
    one server that stays alive between runs."""

    prefix = None

    @classmethod
    def start(cls):
        if cls.prefix is not None:
            return
        template = os.environ.get("FLINTMERE_WINE_TEMPLATE") or build_path("wine-template")
        prefix = tempfile.mkdtemp(prefix="flintmere-wine-")
        try:
            cls.prefix_tool("template", template)
            cls.prefix_tool("start", "--fresh", template, prefix)
        except BaseException:
            shutil.rmtree(prefix, ignore_errors=True)
            raise
        cls.prefix = prefix

    @classmethod
    def stop(cls):
        if cls.prefix is None:
            return
        try:
            cls.prefix_tool("stop", cls.prefix)
        finally:
            shutil.rmtree(cls.prefix, ignore_errors=True)
            cls.prefix = None

    @staticmethod
    def prefix_tool(*args):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine-prefix.sh")
        done = subprocess.run([script] + list(args), stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300)
        if done.returncode != 0:
            raise RuntimeError("wine-prefix.sh %s failed (%d): %s" % (
                args[0], done.returncode, done.stderr.decode(errors="replace").strip()))

    @classmethod
    def env(cls):
        env = dict(os.environ)
        env.update(WINEPREFIX=cls.prefix, WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        return env

    @classmethod
    def system_drive(cls):
        return os.path.join(cls.prefix, "drive_c")


def setUpModule():  # noqa: N802 - unittest's name
    if WINDOWS:
        Wine.start()


def tearDownModule():  # noqa: N802
    if WINDOWS:
        Wine.stop()


def build_path(*parts):
    return os.path.join(BUILD_DIR, *parts)


def program_file():
    return build_path("flintmere" + EXE)


def library_file(variant):
    """A library we build: the test vendor library's variants, or the simulated one.

    FLINTMERE_TESTLIB_DIR names another build of the test vendor library's variants, such as
    the one made with an MSVC toolchain."""
    if variant == "simvendor":
        return build_path("sim", "simvendor" + LIB)
    folder = os.environ.get("FLINTMERE_TESTLIB_DIR") or build_path("testlib")
    return os.path.join(folder, variant + LIB)


class Result:
    def __init__(self, console, code, log, journal, record=None, errors=b""):
        self.console = console
        self.code = code
        self.log = log
        self.journal = journal
        self.record = record
        self.errors = errors  # standard error

    def __repr__(self):
        return "Result(code=%r, console=%r, log=%r, journal=%r)" % (
            self.code, self.console, self.log, self.journal)


class Sandbox:
    """A program folder in a temporary place, with libraries and a scenario."""

    # More AddressSanitizer options for the host build's runs, each with a leading ':'.
    asan_extra = ""

    def __init__(self, libraries=("oemtest",), program_name="flintmere" + EXE):
        self.root = tempfile.mkdtemp(prefix="flintmere-case-")
        self.app = os.path.join(self.root, "app")
        os.mkdir(self.app)
        self.program = os.path.join(self.app, program_name)
        shutil.copy(program_file(), self.program)
        for library in libraries:
            self.add_library(library)
        self.scenario_file = os.path.join(self.root, "scenario.txt")
        self.journal_file = os.path.join(self.root, "journal.txt")
        self.write_scenario("")
        if WINDOWS:
            self.system_drive = Wine.system_drive()
        else:
            self.system_drive = os.path.join(self.root, "sysdrive")
            os.mkdir(self.system_drive)
        self.clear_log()

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def add_library(self, variant, as_name=None, folder=None):
        target = os.path.join(folder or self.app, (as_name or variant) + LIB)
        shutil.copy(library_file(variant), target)
        return target

    def library_path(self, variant="oemtest"):
        """Where a library put beside the program by add_library lies."""
        return os.path.join(self.app, variant + LIB)

    def write_scenario(self, text):
        with open(self.scenario_file, "w", encoding="utf-8") as f:
            f.write(text)

    def log_folder(self):
        return os.path.join(self.system_drive, "velsystem", "log")

    def log_path(self, name="flintmere.log"):
        return os.path.join(self.log_folder(), name)

    def log_path_seen(self, name="flintmere.log"):
        """The log path as the program names it."""
        if WINDOWS:
            return "C:\\velsystem\\log\\" + name
        return self.log_path(name)

    def clear_log(self):
        shutil.rmtree(os.path.join(self.system_drive, "velsystem"), ignore_errors=True)
        if os.path.exists(self.journal_file):
            os.remove(self.journal_file)

    def read_log(self, name="flintmere.log"):
        try:
            with open(self.log_path(name), "rb") as f:
                return f.read()
        except OSError:
            return None

    def temporary_records(self):
        try:
            return [n for n in os.listdir(self.log_folder()) if n.endswith(".tmp")]
        except OSError:  # no folder, or one that a racing test is swapping just now
            return None

    def read_record(self, log_name="flintmere.log", allow_temporary=False):
        """The run record beside the log, validated against its schema; None when there is none.
        A temporary file left beside it is a fault, unless the test allows it."""
        folder = self.log_folder()
        left = self.temporary_records()
        if left is None:
            return None
        if left and not allow_temporary:
            raise AssertionError("temporary record files left behind: %r" % left)
        path = os.path.join(folder, record_name(log_name))
        if not os.path.isfile(path) or os.path.islink(path):
            return None
        try:
            with open(path, "rb") as f:
                record = json.loads(f.read().decode("utf-8"))
        except OSError:
            return None
        errors = sorted(record_validator().iter_errors(record), key=str)
        if errors:
            raise AssertionError("run record does not match its schema: %s" % errors[0])
        return record

    def read_journal(self):
        try:
            with open(self.journal_file, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def env(self):
        env = Wine.env() if WINDOWS else dict(os.environ)
        env["FLINTMERE_TEST_SCENARIO"] = native_path(self.scenario_file)
        env["FLINTMERE_TEST_JOURNAL"] = native_path(self.journal_file)
        if not WINDOWS:
            env["SystemDrive"] = self.system_drive
            env["ASAN_OPTIONS"] = "allocator_may_return_null=1:detect_leaks=1" + self.asan_extra
        return env

    def command(self, args, argv0=None):
        if argv0 is None:
            argv0 = native_path(self.program)
        if WINDOWS:
            launcher = build_path("tests", "launch.exe")
            return ["wine", launcher, native_path(self.program), argv0] + list(args), None
        return [argv0] + list(args), self.program

    def start(self, args=(), argv0=None, cwd=None):
        """Starts the program with standard input and output as pipes."""
        command, executable = self.command(args, argv0)
        return subprocess.Popen(command, executable=executable, cwd=cwd or self.root,
                                env=self.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def run(self, args=(), stdin=b"", argv0=None, cwd=None, log_name="flintmere.log",
            allow_temporary=False):
        process = self.start(args, argv0, cwd)
        console, errors = process.communicate(stdin, timeout=RUN_TIMEOUT)
        return self.result(process, console, errors, log_name, allow_temporary)

    def result(self, process, console, errors, log_name="flintmere.log", allow_temporary=False):
        """What a run that has ended left: its streams, exit code, log, journal and record."""
        report = sanitizer_report(errors)
        if report is not None:
            raise AssertionError("sanitizer report:\n" + report)
        return Result(console, process.returncode, self.read_log(log_name), self.read_journal(),
                      self.read_record(log_name, allow_temporary), without_wine_noise(errors))


# Wine's own complaint about its server connection, which a busy machine now and then draws from
# a process as it ends; the program's bytes around it are whole, and the rest of the run is
# checked as ever.
WINE_CLIENT_ERROR = re.compile(rb"wine client error:[0-9a-f]+: [^\n]*\n")


def without_wine_noise(errors):
    return WINE_CLIENT_ERROR.sub(b"", errors) if WINDOWS else errors


def sanitizer_report(errors):
    """The host build's sanitizer report in a run's standard error, or None."""
    if not WINDOWS and (b"ERROR: AddressSanitizer" in errors or b"runtime error:" in errors
                        or b"ERROR: LeakSanitizer" in errors):
        return errors.decode(errors="replace")
    return None


class Case(unittest.TestCase):
    """A test case with a fresh sandbox per test."""

    libraries = ("oemtest",)

    def setUp(self):
        self.box = Sandbox(self.libraries)
        self.addCleanup(self.box.close)

    def run_tool(self, args=(), **kwargs):
        self.box.clear_log()
        return self.box.run(args, **kwargs)

    def calls(self, result, library="oemtest"):
        """The journal without the text look-ups, which most tests do not care about."""
        prefix = library + " "
        return [line[len(prefix):] for line in result.journal
                if line.startswith(prefix) and " oem_text_for_error_code " not in " " + line]


def banner_console():
    return (SEPARATOR + b"Flintmere for Windows (5.0.0)\r\n"
            + b"Network adapter firmware update. Do not power off or restart while firmware"
            + b" is written.\r\n" + SEPARATOR)


USAGE = (b"[-c] [-d <filename>] [-e] [-f] [-g] [-h] [-s] [-u <filename>] [-y]\r\n"
         b"With no options, interactively upgrade firmware.\r\n"
         b"-c  Display currently installed firmware information.\r\n"
         b"-d <filename>  Generate XML discovery report to <filename>.\r\n"
         b"-e  Enable re-write if the current firmware is the same, and upgrade if the current"
         b" firmware is older.\r\n"
         b"-f  Force all firmware changes to occur.\r\n"
         b"-g  Enable downgrade if the current firmware is newer, and upgrade if the current"
         b" firmware is older.\r\n"
         b"-h  Display this help menu.\r\n"
         b"-s  Silently (non-interactively) upgrade firmware. \r\n"
         b"-u <filename>  Read XML discovery report from <filename> and perform firmware"
         b" upgrade.\r\n"
         b"-y  Assume default repsonse for all prompts.\r\n")


def usage(program_name=b"flintmere"):
    return b"USAGE: " + program_name + b" " + USAGE


TIME_TEXT = (rb"(?:Sun|Mon|Tue|Wed|Thu|Fri|Sat) (?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov"
             rb"|Dec) [0-3]\d [0-2]\d:[0-5]\d:[0-6]\d \d{4}")


def mask_times(log):
    """The log with each stamp's 24-character time text replaced by <TIME>."""
    import re
    if log is None:
        return None
    return re.sub(rb"(Upgrade (?:began|completed)): " + TIME_TEXT + rb"\r\n\r\n",
                  rb"\1: <TIME>\r\n\r\n", log)


def log_head(argv0, args, library=None):
    """What every run logs first: the banner, the command-line echo and the first stamp, and
    then, when `library` (a host path) is given, the line naming that library as bound."""
    echo = b"".join(a.encode("latin-1") + b" " for a in [argv0] + list(args))
    head = (banner_console() + b"Command line supplied:\r\n\t" + echo + b"\r\n"
            + b"Upgrade began: <TIME>\r\n\r\n")
    if library is not None:
        head += bound_line(library)
    return head


def bound_line(library):
    """The log line that names the bound library."""
    return b"Vendor library: " + native_path(library).encode() + b"\r\n"


def log_tail(code):
    return (b"Upgrade completed: <TIME>\r\n\r\nExiting with code %d\r\n" % code) + SEPARATOR
