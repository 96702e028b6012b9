"""Runs one example: the real program in the black-box harness's sandbox, natively or under Wine,
with the test vendor library beside it, and gathers what the invariants look at."""

import dataclasses
import fcntl
import os
import re
import shutil
import subprocess
from typing import List, Optional

from tests.blackbox import harness
from tests.blackbox.harness import LIB, SEP, WINDOWS, Sandbox, Wine, native_path, record_name
from tests.blackbox.test_files import block_record, hold_lock
from tests.property.example import LIBRARIES, LOG_PLACEHOLDER

PREVIOUS_RECORD = b'{"planted": "the record of the run before this one"}\n'
# A process id that no process has: its temporary files are those of a run that ended.
ENDED_RUN = 999999996
TEMPORARY = re.compile(r"^\.flintmere-run\.json\.\d{1,10}\.\d{1,2}\.tmp$")
STALE_TEMPORARY = ".flintmere-run.json.%d.0.tmp" % ENDED_RUN
TEMPORARY_LINK = ".flintmere-run.json.%d.1.tmp" % ENDED_RUN
LINK_TARGET_TEXT = b"a file elsewhere, which no run may touch\n"


@dataclasses.dataclass
class Observation:
    code: Optional[int]  # as the system reports the process's end; None: it had to be killed
    console: bytes = b""
    errors: bytes = b""
    log: bytes = b""
    journal: List[str] = dataclasses.field(default_factory=list)
    record: Optional[bytes] = None  # the bytes at the record's name after the run
    record_folder: Optional[list] = None  # when a folder stands there: its entries
    temporaries: List[str] = dataclasses.field(default_factory=list)  # after the run
    temporaries_later: Optional[List[str]] = None  # after the next run, when one was needed
    link_target_kept: Optional[bool] = None  # None: no link was planted
    lock_free: Optional[bool] = None  # None: there is no lock file
    sanitizer: Optional[str] = None


class Target:
    """One target's program in a sandbox of its own, kept from one example to the next."""

    def __init__(self):
        self.windows = WINDOWS
        self.name = harness.TARGET
        self.box = None
        self.start()

    def start(self):
        if WINDOWS:
            Wine.start()
        self.box = Sandbox(libraries=())
        self.libraries = os.path.join(self.box.root, "libraries")
        os.mkdir(self.libraries)
        for variant in LIBRARIES:
            if variant is not None:
                shutil.copy(harness.library_file(variant), self.libraries)
        self.elsewhere = os.path.join(self.box.root, "elsewhere")
        os.mkdir(self.elsewhere)
        self.bound = "none"

    def close(self):
        if self.box is not None:
            self.box.close()
            self.box = None
        if WINDOWS:
            Wine.stop()

    def restart(self):
        """After a run that had to be killed: under Wine its processes may live on."""
        self.close()
        self.start()

    # -- what the program sees --------------------------------------------------------------------

    def firmware_directory(self):
        return native_path(self.box.app) + SEP + "FW"

    def record_path(self):
        return os.path.join(self.box.log_folder(), record_name("flintmere.log"))

    def record_path_seen(self):
        return self.box.log_path_seen(record_name("flintmere.log"))

    def program_path(self):
        return native_path(self.box.program)

    # -- one run ------------------------------------------------------------------------------

    def put_library(self, variant):
        if variant == self.bound:
            return
        for name in os.listdir(self.box.app):
            if name.endswith(LIB):
                os.remove(os.path.join(self.box.app, name))
        if variant is not None:
            os.link(os.path.join(self.libraries, variant + LIB),
                    os.path.join(self.box.app, variant + LIB))
        self.bound = variant

    def clear_log_folder(self):
        folder = self.box.log_folder()
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.remove(path)
        if os.path.exists(self.box.journal_file):
            os.remove(self.box.journal_file)

    def prepare(self, setting):
        """The log folder as the example has it; returns what lets go of the files held."""
        self.clear_log_folder()
        folder = self.box.log_folder()
        releases = []
        if setting.previous_record:
            with open(self.record_path(), "wb") as f:
                f.write(PREVIOUS_RECORD)
        if setting.stale_temporary:
            with open(os.path.join(folder, STALE_TEMPORARY), "wb") as f:
                f.write(b"left by a run that ended")
        if setting.temporary_link:
            target = os.path.join(self.elsewhere, "target.txt")
            with open(target, "wb") as f:
                f.write(LINK_TARGET_TEXT)
            os.symlink(target, os.path.join(folder, TEMPORARY_LINK))
        if setting.record_blocked:
            releases.append(block_record(self.box)[0])
        if setting.lock_held:
            releases.append(hold_lock(self.box))
        return releases

    def run(self, example):
        self.put_library(example.library)
        self.box.write_scenario(example.scenario().replace(
            LOG_PLACEHOLDER, native_path(self.box.log_path())))
        releases = self.prepare(example.setting)
        try:
            o = self.start_and_wait(example.args, example.stdin)
            self.look(o, example.setting)
        finally:
            for release in releases:
                release()
        o.lock_free = self.lock_is_free()
        if [n for n in o.temporaries if n != TEMPORARY_LINK]:
            # What a run leaves behind the next run that writes a record takes away.
            self.box.write_scenario("")
            later = self.start_and_wait(["-c"], b"")
            if later.code is None:
                raise RuntimeError("the run after the example did not end")
            o.temporaries_later = self.temporaries()
            if example.setting.temporary_link:
                o.link_target_kept = o.link_target_kept and self.link_target_kept()
        return o

    def start_and_wait(self, args, stdin):
        process = self.box.start(list(args))
        try:
            console, errors = process.communicate(stdin, timeout=harness.RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            console, errors = process.communicate()
            o = Observation(code=None, console=console, errors=errors)
            o.log = self.box.read_log() or b""
            o.journal = self.journal()
            self.restart()
            return o
        return Observation(code=process.returncode, console=console, errors=errors,
                           sanitizer=harness.sanitizer_report(errors))

    def look(self, o, setting):
        if o.code is None:
            return
        o.log = self.box.read_log() or b""
        o.journal = self.journal()
        path = self.record_path()
        if os.path.isdir(path) and not os.path.islink(path):
            o.record_folder = sorted(os.listdir(path))
        elif os.path.isfile(path):
            with open(path, "rb") as f:
                o.record = f.read()
        o.temporaries = self.temporaries()
        if setting.temporary_link:
            o.link_target_kept = self.link_target_kept()

    def journal(self):
        """The library's journal, one call a line (the names may hold any character but a line
        feed, so the file is split at line feeds only)."""
        try:
            with open(self.box.journal_file, "rb") as f:
                data = f.read()
        except FileNotFoundError:
            return []
        return [line.decode("utf-8", errors="surrogateescape")
                for line in data.split(b"\n") if line]

    def temporaries(self):
        try:
            return sorted(n for n in os.listdir(self.box.log_folder()) if TEMPORARY.match(n))
        except OSError:
            return []

    def link_target_kept(self):
        try:
            with open(os.path.join(self.elsewhere, "target.txt"), "rb") as f:
                return f.read() == LINK_TARGET_TEXT
        except OSError:
            return False

    def lock_is_free(self):
        path = os.path.join(self.box.log_folder(), "flintmere.lock")
        if not os.path.lexists(path):
            return None
        if WINDOWS:
            done = subprocess.run(["wine", harness.build_path("tests", "hold.exe"), "lock",
                                   native_path(path)], env=Wine.env(),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, timeout=harness.RUN_TIMEOUT)
            return done.stdout.strip() == b"held"
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return True
        except BlockingIOError:
            return False
        finally:
            os.close(fd)
