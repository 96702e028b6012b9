"""Real roll-outs: ansible-playbook runs rollout.yml and report.yml against local hosts.

Each host is a folder of its own with the Linux host build, the simulated vendor library and its
own adapter description, which the role pushes from the inventory (text, or a file on the
controller); the role installs the package there and runs the program with SystemDrive pointing
at that folder, so each host keeps its own log, run record and simulated state.

RolloutScenarioTest is one scenario over a dozen hosts, its steps in order, each building on the
last: check mode on the fresh fleet; the update stopping after the batch with a failing host,
and the fleet report then; the repaired roll-out through every batch; a second run that changes
nothing.
CasesTest: each case sets up its own host and shows one way a roll-out used to report success
for a failure: a package switch over a host with another library, an untrusted log folder
after a successful run, a plan whose library result is a failure, a flash failing with code 3.
ReportPlanTest, one host: a discovery report is fetched, edited down to one firmware and applied
as a plan; the same plan again changes nothing.

Environment: FLINTMERE_BUILD_DIR, the Linux build folder (flintmere, sim/simvendor.so,
examplevendor.so); FLINTMERE_DEPLOY_DIR, the folder with rollout.yml (by default this one's),
to run the cases against another checkout's role.
"""

import csv
import hashlib
import html.parser
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

from isolation import ansible_env

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
DEPLOY = os.path.abspath(os.environ.get("FLINTMERE_DEPLOY_DIR", os.path.dirname(HERE)))
BUILD = os.path.abspath(os.environ.get("FLINTMERE_BUILD_DIR", os.path.join(SOURCE, "build", "linux")))
SAMPLE_FW = os.path.join(SOURCE, "sim", "sample-fw")

HOSTS = ["host%02d" % n for n in range(1, 13)]
FAILING = "host02"        # the second batch
NOT_INSTALLED = "host12"  # has only its adapter description until the role installs it
PLANNED = "lab01"
FAIL_ADAPTER = "0000:05:00.0"
FROM_FILE = {"host03", "host07"}
# The simulated library's text for a flash that its description makes fail.
FAIL_TEXT = ("Simulated flash failure (code 36): adapter 0000:05:00.0 (Simulated SG1 1GbE Adapter) "
             "fails every flash as %s line 41 asks")  # their adapter description is a file on the controller

# What a host has once every newer image is flashed (the SG1's older NVM image is not).
ALL_UPDATED = {
    ("0000:03:00.0", "NVM", "4.20.0"),
    ("0000:03:00.0", "UEFI driver", "2.3.0"),
    ("0000:03:00.1", "NVM", "4.20.0"),
    ("0000:03:00.1", "UEFI driver", "2.3.0"),
    ("0000:05:00.0", "Boot ROM", "3.1.0"),
    ("0000:07:00.0", "Boot ROM", "0.5.0"),
}
PLAYBOOK_TIMEOUT = 300

SX2_1 = "Simulated SX2 Dual Port 10GbE Adapter (port 1)"
SX2_2 = "Simulated SX2 Dual Port 10GbE Adapter (port 2)"
SG1 = "Simulated SG1 1GbE Adapter"
SL1 = "Simulated SL1 Legacy 1GbE Adapter"
# The sample adapters as a fresh host's record shows them.
ADAPTERS = [
    (SX2_1, [("NVM", "4.10.2", "4.20.0", "newer"), ("Boot ROM", "1.5.0", "1.5.0", "equal"),
             ("UEFI driver", "2.1.7", "2.3.0", "newer")]),
    (SX2_2, [("NVM", "4.10.2", "4.20.0", "newer"), ("Boot ROM", "1.5.0", "1.5.0", "equal"),
             ("UEFI driver", "2.1.7", "2.3.0", "newer")]),
    (SG1, [("NVM", "1.8.0", "1.7.5", "older"), ("Boot ROM", "3.0.1", "3.1.0", "newer")]),
    (SL1, [("NVM", "0.9.0", "0.9.0", "equal"), ("Boot ROM", "0.4.2", "0.5.0", "newer")]),
]
PLAN = [
    {"adapter": 0, "name": SX2_1, "type": "NVM", "from": "4.10.2", "to": "4.20.0",
     "file": "sx2-nvm.img"},
    {"adapter": 0, "name": SX2_1, "type": "UEFI driver", "from": "2.1.7", "to": "2.3.0",
     "file": "sx2-uefi.img"},
    {"adapter": 1, "name": SX2_2, "type": "NVM", "from": "4.10.2", "to": "4.20.0",
     "file": "sx2-nvm.img"},
    {"adapter": 1, "name": SX2_2, "type": "UEFI driver", "from": "2.1.7", "to": "2.3.0",
     "file": "sx2-uefi.img"},
    {"adapter": 2, "name": SG1, "type": "Boot ROM", "from": "3.0.1", "to": "3.1.0",
     "file": "sg1-bootrom.img"},
    {"adapter": 3, "name": SL1, "type": "Boot ROM", "from": "0.4.2", "to": "0.5.0",
     "file": "sl1-bootrom.img"},
]
CHECK_LINE = (
    "an update would flash 6: "
    + SX2_1 + " (PCI bus 3, device 0, function 0) NVM 4.10.2 -> 4.20.0; "
    + SX2_1 + " (PCI bus 3, device 0, function 0) UEFI driver 2.1.7 -> 2.3.0; "
    + SX2_2 + " (PCI bus 3, device 0, function 1) NVM 4.10.2 -> 4.20.0; "
    + SX2_2 + " (PCI bus 3, device 0, function 1) UEFI driver 2.1.7 -> 2.3.0; "
    + SG1 + " (PCI bus 5, device 0, function 0) Boot ROM 3.0.1 -> 3.1.0; "
    + SL1 + " (PCI bus 7, device 0, function 0) Boot ROM 0.4.2 -> 0.5.0")


def description(fail):
    """The sample adapters without the flash delay, the SG1 failing every flash if asked."""
    with open(os.path.join(SAMPLE_FW, "adapters.txt"), encoding="utf-8") as f:
        text = f.read()
    text = text.replace("flash-delay-ms: 1000", "flash-delay-ms: 0")
    if fail:
        text = text.replace("address: %s\n" % FAIL_ADAPTER, "address: %s\nfail: 36\n" % FAIL_ADAPTER)
    return text


def tree(folder, skip_log=False):
    """Every file under a folder: relative path -> (SHA-256, modification time)."""
    files = {}
    for root, dirs, names in os.walk(folder):
        if skip_log and os.path.relpath(root, folder) == ".":
            dirs[:] = [d for d in dirs if d != "velsystem"]
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            files[os.path.relpath(path, folder)] = (digest, os.stat(path).st_mtime_ns)
    return files


def records(host_dir):
    """The flashes recorded in a host's simulated state, or None without a state file."""
    path = os.path.join(host_dir, "FW", "state.txt")
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        lines = [line.strip() for line in f if line.strip() and not line.startswith("#")]
    return {tuple(part.strip() for part in line.split("|")) for line in lines}


REPORT_COLUMNS = ["host", "attention", "adapter", "location", "firmware_type", "installed",
                  "available", "image", "last_action", "result", "text", "last_run", "mode",
                  "exit_code", "exit_name", "update_action", "update_result", "update_text",
                  "update_run", "update_exit_code"]
LOCATIONS = {SX2_1: "PCI bus 3, device 0, function 0", SX2_2: "PCI bus 3, device 0, function 1",
             SG1: "PCI bus 5, device 0, function 0", SL1: "PCI bus 7, device 0, function 0"}
ROLE_TASK = "Install and run flintmere"
LINE_TASK = "Say how the host is"
SUMMARY_TASK = "Say what the roll-out found"


class TableParser(html.parser.HTMLParser):
    """The header cells and the body rows of the report's last table (the full one), and every
    tag seen."""

    def __init__(self):
        super().__init__()
        self.header, self.rows, self.tags = [], [], set()
        self._cell = None
        self._row = None

    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        if tag == "table":
            self.header, self.rows = [], []
        elif tag == "tr":
            self._row = []
        elif tag in ("td", "th"):
            self._cell = ""

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self._row is not None:
            self._row.append(self._cell)
            self._cell = None
        elif tag == "tr":
            if self.header:
                self.rows.append(self._row)
            else:
                self.header = self._row
            self._row = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell += data


class Run:
    """One ansible-playbook run, read from the json callback."""

    def __init__(self, completed):
        self.rc = completed.returncode
        self.stderr = completed.stderr
        try:
            self.data = json.loads(completed.stdout)
        except ValueError:
            raise AssertionError("ansible-playbook printed no JSON (exit %d):\n%s\n%s"
                                 % (self.rc, completed.stdout[-3000:], self.stderr[-3000:]))

    def batches(self):
        """The hosts of each batch, in order."""
        return [sorted(entry["hosts"]) for play in self.data["plays"] for entry in play["tasks"]
                if entry["task"]["name"].endswith(ROLE_TASK)]

    def results(self, host, task):
        """The results of a task, by the end of its name, for a host, over all batches."""
        found = []
        for play in self.data["plays"]:
            for entry in play["tasks"]:
                if entry["task"]["name"].endswith(task) and host in entry["hosts"]:
                    found.append(entry["hosts"][host])
        return found

    def one(self, host, task):
        results = [r for r in self.results(host, task) if not r.get("skipped")]
        if len(results) != 1:
            raise AssertionError("%s: expected one result of %r, got %r" % (host, task, results))
        return results[0]

    def fact(self, host, name):
        return self.one(host, ROLE_TASK)["ansible_facts"][name]

    def line(self, host):
        """The host's one line, and whether it reported changed and failed."""
        result = self.one(host, LINE_TASK)
        return result["msg"], bool(result.get("changed")), bool(result.get("failed"))

    def runs(self, host):
        """The arguments of each run of the program on the host."""
        return self.one(host, ROLE_TASK)["flintmere"]["runs"]

    def summary_line(self):
        """The play's one summary line (run once, after the batch where the roll-out ends;
        skipped after the others)."""
        found = [result["msg"] for play in self.data["plays"] for entry in play["tasks"]
                 if entry["task"]["name"].endswith(SUMMARY_TASK)
                 for result in entry["hosts"].values() if not result.get("skipped")]
        if len(found) != 1:
            raise AssertionError("expected one summary line, got %r" % found)
        return found[0]

    def changed_tasks(self, host):
        return [entry["task"]["name"] for play in self.data["plays"] for entry in play["tasks"]
                if entry["hosts"].get(host, {}).get("changed")]

    def changed(self, host):
        return self.data["stats"][host]["changed"] if host in self.data["stats"] else None

    def summary(self):
        failures = ["%s %s: %s" % (host, entry["task"]["name"], result.get("msg"))
                    for play in self.data["plays"] for entry in play["tasks"]
                    for host, result in entry["hosts"].items() if result.get("failed")]
        return "exit %d, stats %s\n%s\n%s" % (self.rc, json.dumps(self.data["stats"]),
                                              "\n".join(failures)[-3000:], self.stderr[-3000:])



def make_package(folder, library="simvendor.so", library_source=None, images=True, newer=None):
    """A package like make-linux-package.sh's, with the library under another name if asked,
    and images given another version (newer: image file -> version)."""
    name = "flintmere-5.0.0-linux"
    stage = tempfile.mkdtemp(dir=folder)
    os.makedirs(os.path.join(stage, name, "FW"))
    shutil.copy2(os.path.join(BUILD, "flintmere"), os.path.join(stage, name))
    shutil.copy2(library_source or os.path.join(BUILD, "sim", "simvendor.so"),
                 os.path.join(stage, name, library))
    if images:
        for image in os.listdir(SAMPLE_FW):
            if image.endswith(".img"):
                shutil.copy2(os.path.join(SAMPLE_FW, image), os.path.join(stage, name, "FW"))
    for image, version in (newer or {}).items():
        path = os.path.join(stage, name, "FW", image)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(re.sub(r"(?m)^version: .*$", "version: " + version, text, count=1))
    out = os.path.join(folder, "%s-%s%s.tar.gz" % (name, library.split(".")[0],
                                                  "-newer" if newer else ""))
    with tarfile.open(out, "w:gz") as archive:
        archive.add(os.path.join(stage, name), name)
    shutil.rmtree(stage)
    return out


class Fleet:
    """Local hosts in a temporary folder, and ansible-playbook runs against them."""

    def __init__(self, hosts, failing=None, not_installed=None, package=None):
        for program in ("ansible-playbook", "tar"):
            if shutil.which(program) is None:
                raise unittest.SkipTest("%s is not installed (scripts/install-deps.sh)" % program)
        self.hosts = hosts
        self.tmp = tempfile.mkdtemp(prefix="flintmere-fleet-")
        self.hosts_dir = os.path.join(self.tmp, "hosts")
        self.logs = os.path.join(self.tmp, "logs")
        self.reports = os.path.join(self.tmp, "reports")
        self.fleet = os.path.join(self.tmp, "fleet")
        if package is None:
            package = subprocess.run(
                [os.path.join(SOURCE, "deploy", "ansible", "make-linux-package.sh"),
                 "--build-dir", BUILD, os.path.join(self.tmp, "files")],
                check=True, capture_output=True, text=True).stdout.strip()
        self.descriptions = os.path.join(self.tmp, "descriptions")
        os.makedirs(self.descriptions)
        hosts_vars = {}
        for host in hosts:
            folder = self.host_dir(host)
            os.makedirs(os.path.join(folder, "FW"))
            if host != not_installed:
                # A host already in service: the program and its adapters are there.
                with open(os.path.join(folder, "FW", "adapters.txt"), "w", encoding="utf-8") as f:
                    f.write(description(fail=host == failing))
                shutil.copy2(os.path.join(BUILD, "flintmere"), folder)
                shutil.copy2(os.path.join(BUILD, "sim", "simvendor.so"), folder)
                for name in os.listdir(SAMPLE_FW):
                    if name.endswith(".img"):
                        shutil.copy2(os.path.join(SAMPLE_FW, name), os.path.join(folder, "FW"))
            hosts_vars[host] = {"flintmere_install_dir": folder, "flintmere_system_drive": folder}
            hosts_vars[host].update(self.adapters_vars(host, fail=host == failing))
        self.inventory = os.path.join(self.tmp, "inventory.json")
        self.inventory_data = {"all": {"children": {"flintmere": {"hosts": hosts_vars}}, "vars": {
            "ansible_connection": "local",
            "ansible_python_interpreter": sys.executable,
            "flintmere_package": package,
            "flintmere_log_dest": self.logs,
            "flintmere_report_dest": self.reports,
            "flintmere_fleet_report_dest": self.fleet,
        }}}
        self.write_inventory()
        self.env = ansible_env(self.tmp,
                               ANSIBLE_COLLECTIONS_PATH=os.path.join(DEPLOY, "collections")
                               + os.pathsep + "/usr/share/ansible/collections",
                               ANSIBLE_HOST_KEY_CHECKING="False",
                               ANSIBLE_RETRY_FILES_ENABLED="False",
                               ANSIBLE_FORKS=str(len(hosts)),
                               ANSIBLE_STDOUT_CALLBACK="json",
                               ANSIBLE_DEPRECATION_WARNINGS="False")

    def adapters_vars(self, host, fail, text=None):
        """The role's variables that push a host's adapter description."""
        text = description(fail) if text is None else text
        if host in FROM_FILE:
            path = os.path.join(self.descriptions, host + ".txt")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            return {"flintmere_sim_adapters_file": path}
        return {"flintmere_sim_adapters": text}

    def set_host(self, host, **variables):
        self.inventory_data["all"]["children"]["flintmere"]["hosts"][host].update(variables)
        self.write_inventory()

    def write_inventory(self):
        with open(self.inventory, "w", encoding="utf-8") as f:
            json.dump(self.inventory_data, f, indent=1)

    def remove(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def host_dir(self, host):
        return os.path.join(self.hosts_dir, host)

    def play(self, test, *args, rc=0, playbook="rollout.yml"):
        completed = subprocess.run(
            ["ansible-playbook", "-i", self.inventory, os.path.join(DEPLOY, playbook)] + list(args),
            cwd=DEPLOY,
            env=self.env, capture_output=True, text=True, timeout=PLAYBOOK_TIMEOUT)
        run = Run(completed)
        test.assertEqual(run.rc, rc, run.summary())
        return run

    def trees(self, skip_log=False):
        return {host: tree(self.host_dir(host), skip_log) for host in self.hosts}

    def run_record(self, host):
        path = os.path.join(self.host_dir(host), "velsystem", "log", "flintmere-run.json")
        with open(path, encoding="utf-8") as f:
            return json.load(f)

    def report(self, test):
        """The fleet report's CSV rows and the HTML page's full table and tags."""
        self.play(test, playbook="report.yml")
        with open(os.path.join(self.fleet, "fleet-firmware.csv"), "rb") as f:
            data = f.read()
        test.assertTrue(data.startswith(b"\xef\xbb\xbf"), "the CSV has no byte order mark")
        rows = list(csv.DictReader(io.StringIO(data.decode("utf-8-sig"), newline="")))
        # The workbook holds the same table, every version a text cell.
        from openpyxl import load_workbook
        sheet = load_workbook(os.path.join(self.fleet, "fleet-firmware.xlsx")).active
        cells = list(sheet.iter_rows(values_only=False))
        test.assertEqual([c.value for c in cells[0]], REPORT_COLUMNS)
        for row, line in zip(rows, cells[1:]):
            for column, cell in zip(REPORT_COLUMNS, line):
                test.assertEqual("" if cell.value is None else str(cell.value), row[column])
                if column in ("installed", "available") and cell.value is not None:
                    test.assertEqual(cell.data_type, "s", (column, cell.value))
        with open(os.path.join(self.fleet, "fleet-firmware.json"), encoding="utf-8") as f:
            test.assertEqual(sorted(h["host"] for h in json.load(f)["hosts"]),
                             sorted({r["host"] for r in rows}))
        parser = TableParser()
        with open(os.path.join(self.fleet, "fleet-firmware.html"), encoding="utf-8") as f:
            page = f.read()
        parser.feed(page)
        return rows, parser, page


def package_files():
    """What the package puts in a host's folder."""
    return {"flintmere", "simvendor.so", "FW/README.txt"} | {
        "FW/" + n for n in os.listdir(SAMPLE_FW) if n.endswith(".img")}


class RolloutScenarioTest(unittest.TestCase):
    """One scenario: its steps run in order on one fleet, each starting where the last ended."""

    maxDiff = None

    def setUp(self):
        self.fleet = Fleet(HOSTS, failing=FAILING, not_installed=NOT_INSTALLED)
        self.addCleanup(self.fleet.remove)

    def test_scenario(self):
        self.check_mode_reports_and_changes_nothing()
        self.rollout_stops_after_the_batch_with_a_failed_host()
        self.fleet_report_after_the_failure()
        self.repaired_rollout_goes_through_every_batch()
        self.second_run_changes_nothing()

    def check_mode_reports_and_changes_nothing(self):
        fleet = self.fleet
        before = fleet.trees()
        run = fleet.play(self, "--check", "-e", "flintmere_action=update")

        self.assertEqual(run.batches()[:3], [["host01"], ["host02"], HOSTS[2:]])
        for host in HOSTS:
            with self.subTest(host=host):
                # No host has the role's install yet: each is checked with the package it
                # would get, from a staging folder.
                staged = ("flintmere is not installed yet: the package would be installed"
                          if host == NOT_INSTALLED else
                          "the package would change to flintmere-5.0.0-linux.tar.gz")
                self.assertEqual(run.line(host), (staged + "; checked with it from a staging "
                                                  "folder: " + CHECK_LINE, False, False))
                check = run.fact(host, "flintmere_check")
                self.assertEqual((check["result"], check["code"]), ("update-available", 4))
                self.assertEqual(run.fact(host, "flintmere_update_plan"), PLAN)
                adapters = run.fact(host, "flintmere_adapters")
                self.assertEqual([(a["name"], [(e["type"], e["installed"], e["available"],
                                                e["image"]) for e in a["firmware"]])
                                  for a in adapters], ADAPTERS)
                self.assertEqual(run.runs(host), [["-n"]], "only the check runs")
                self.assertTrue(run.one(host, ROLE_TASK)["flintmere"]["staged"])
                # One change per host: the module's, that would install and flash.
                self.assertEqual(run.changed(host), 1, run.changed_tasks(host))
        self.assertEqual(run.summary_line(), "check mode: 12 hosts: 12 would change, 0 current, "
                                             "0 failed, 0 unreachable, 0 not reached")
        # The check writes the tool's log and record; nothing else on a host changes.
        after = fleet.trees()
        for host in HOSTS:
            with self.subTest(host=host):
                self.assertEqual({k: v for k, v in after[host].items()
                                  if not k.startswith("velsystem")}, before[host])
        self.assertFalse(os.path.exists(fleet.logs))

    def rollout_stops_after_the_batch_with_a_failed_host(self):
        fleet = self.fleet
        before = fleet.trees()
        run = fleet.play(self, "-e", "flintmere_action=update", rc=2)

        self.assertEqual(run.batches(), [["host01"], ["host02"]])
        self.assertEqual(records(fleet.host_dir("host01")), ALL_UPDATED)
        line, changed, _ = run.line("host01")
        self.assertTrue(changed)
        # The success says what was flashed.
        self.assertEqual(line, "flintmere update (-s) exited with 0: at least one adapter "
                               "updated and no flash failed; flashed 6: " + "; ".join(
                                   "%s (%s) %s %s -> %s" % (p["name"], LOCATIONS[p["name"]],
                                                            p["type"], p["from"], p["to"])
                                   for p in PLAN))
        # The package replaced the hand-made install: exactly its files are there.
        self.assertEqual({k for k in tree(fleet.host_dir("host01"))
                          if not k.startswith(("velsystem", "package", "reports"))},
                         package_files() | {"FW/adapters.txt", "FW/state.txt"})

        # host02 flashed what it could; its SG1 failed with the marker's code.
        line, _, failed = run.line(FAILING)
        self.assertTrue(failed)
        self.assertEqual(line,
                         "flintmere update (-s) exited with 36: the vendor library's own code "
                         "(failed enumeration, or the last failed flash of the update loop); "
                         "failed: " + SG1 + " at PCI bus 5, device 0, function 0 Boot ROM: "
                         + FAIL_TEXT % os.path.join(fleet.host_dir(FAILING), "FW", "adapters.txt")
                         + " (36); partly updated: 3 of 4 adapters updated; "
                         "log: %s; record: %s" % (os.path.join(fleet.logs, FAILING + ".log"),
                                                  os.path.join(fleet.logs, FAILING + "-run.json")))
        self.assertEqual(records(fleet.host_dir(FAILING)),
                         {r for r in ALL_UPDATED if r[0] != FAIL_ADAPTER})
        result = run.fact(FAILING, "flintmere_update_result")
        self.assertEqual((result["exit_code"], result["adapters_updated"], result["last_failure"]),
                         (36, 3, 36))
        self.assertEqual([(f["adapter"], f["type"], f["from"], f["to"], f["result"])
                          for f in result["flashed"]],
                         [(p["name"], p["type"], p["from"], p["to"], 36 if p["name"] == SG1 else 0)
                          for p in PLAN])

        self.assertEqual(sorted(os.listdir(fleet.logs)), [FAILING + "-run.json", FAILING + ".log"])
        for fetched, on_host in ((FAILING + "-run.json", "flintmere-run.json"),
                                 (FAILING + ".log", "flintmere.log")):
            with open(os.path.join(fleet.logs, fetched), "rb") as f:
                data = f.read()
            with open(os.path.join(fleet.host_dir(FAILING), "velsystem", "log", on_host),
                      "rb") as f:
                self.assertEqual(data, f.read())
        self.assertIn(b"Update complete.  Flash result: 36\r\n", data)
        self.assertTrue(data.endswith(b"Exiting with code 36\r\n" + b"-" * 77 + b"\r\n"))

        after = fleet.trees()
        for host in HOSTS[2:]:
            with self.subTest(host=host):
                self.assertEqual(after[host], before[host])
                self.assertIsNone(records(fleet.host_dir(host)))

    def fleet_report_after_the_failure(self):
        """host02 failed and host12 has never run, then the hosts the check found out of date,
        then host01, updated."""
        fleet = self.fleet
        rows, parser, page = fleet.report(self)
        expected = []
        for host in [FAILING, NOT_INSTALLED] + HOSTS[2:11] + ["host01"]:
            if host == NOT_INSTALLED:
                expected.append(dict(dict.fromkeys(REPORT_COLUMNS, ""), host=host,
                                     attention="not installed",
                                     text="the program is not installed"))
                continue
            record = fleet.run_record(host)
            updated = record["mode"] == "update"
            for adapter, entries in ADAPTERS:
                for kind, installed, available, image in entries:
                    action = "declined" if updated else ""
                    result = text = ""
                    failed_here = host == FAILING and adapter == SG1 and kind == "Boot ROM"
                    if updated and image == "newer":
                        action, result = "flashed", "36" if failed_here else "0"
                        text = (FAIL_TEXT % os.path.join(fleet.host_dir(FAILING), "FW",
                                                         "adapters.txt")
                                if failed_here else "The operation completed successfully")
                        if not failed_here:
                            installed, image = available, "equal"
                    attention = ("failed" if host == FAILING else
                                 "update available" if image == "newer" else "")
                    row = {
                        "host": host, "attention": attention, "adapter": adapter,
                        "location": LOCATIONS[adapter], "firmware_type": kind,
                        "installed": installed, "available": available, "image": image,
                        "last_action": action, "result": result, "text": text,
                        "last_run": record["ended"], "mode": record["mode"],
                        "exit_code": str(record["exit_code"]),
                        "exit_name": record["exit_name"] or "",
                        "update_action": "", "update_result": "", "update_text": "",
                        "update_run": "", "update_exit_code": ""}
                    if updated:
                        # The last update is this run: its outcome stands beside the versions.
                        row.update(update_action=action, update_result=result, update_text=text,
                                   update_run=record["ended"],
                                   update_exit_code=str(record["exit_code"]))
                    expected.append(row)
        self.assertEqual(fleet.run_record(FAILING)["exit_code"], 36)
        self.assertEqual(fleet.run_record("host03")["exit_name"], "CHECK_UPDATE_AVAILABLE")
        self.assertEqual(rows, expected)
        self.assertEqual(parser.header, [c.replace("_", " ") for c in REPORT_COLUMNS])
        self.assertEqual(parser.rows, [[row[c] for c in REPORT_COLUMNS] for row in expected])
        # Self-contained: nothing runs and nothing is fetched.
        self.assertEqual(parser.tags & {"script", "link", "img", "iframe", "object"}, set())
        self.assertNotIn("http", page.replace("http-equiv", ""))
        self.assertRegex(page, r"<tr class=\"failed\"><th>failed</th><td><a href=\"#h\d+\">1</a>")
        self.assertRegex(page, r"<tr class=\"update\"><th>updates available</th><td><a href=\"#h\d+"
                               r"\">9</a>")

    def repaired_rollout_goes_through_every_batch(self):
        fleet = self.fleet
        # The repair is made where the description comes from: the inventory.
        fleet.set_host(FAILING, **fleet.adapters_vars(FAILING, fail=False))
        run = fleet.play(self, "-e", "flintmere_action=update")

        self.assertEqual(run.batches()[:3], [["host01"], ["host02"], HOSTS[2:]])
        self.assertEqual(run.changed("host01"), 0, "the canary was done already")
        self.assertEqual(run.fact("host01", "flintmere_check")["result"], "installed-newer")
        self.assertEqual(run.line("host01"), ("installed firmware is newer than the images: an "
                                              "update would flash nothing", False, False))
        # host02's SG1 has an installed-newer NVM before a newer Boot ROM image: the check
        # still finds the update.
        self.assertEqual(run.fact(FAILING, "flintmere_check")["result"], "update-available")
        self.assertTrue(run.line(FAILING)[1])
        for host in HOSTS:
            with self.subTest(host=host):
                self.assertEqual(records(fleet.host_dir(host)), ALL_UPDATED)
        self.assertTrue(os.access(os.path.join(fleet.host_dir(NOT_INSTALLED), "flintmere"),
                                  os.X_OK))
        self.assertEqual(run.summary_line(), "update: 12 hosts: 11 changed, 1 current, "
                                             "0 failed, 0 unreachable, 0 not reached")
        # host02 succeeded: what its failure left on the controller is gone.
        self.assertEqual(os.listdir(fleet.logs), [])

    def second_run_changes_nothing(self):
        fleet = self.fleet
        before = fleet.trees(skip_log=True)
        run = fleet.play(self, "-e", "flintmere_action=update")

        self.assertEqual(run.batches()[:3], [["host01"], ["host02"], HOSTS[2:]])
        for host in HOSTS:
            with self.subTest(host=host):
                self.assertEqual(run.changed(host), 0)
                self.assertEqual(run.fact(host, "flintmere_check")["result"], "installed-newer")
                self.assertEqual(run.runs(host), [["-n"]])
        self.assertEqual(fleet.trees(skip_log=True), before)


class CasesTest(unittest.TestCase):
    """Each case a host of its own: a roll-out that must not read a failure as success."""

    maxDiff = None
    HOST = "case01"

    def make(self, **kwargs):
        fleet = Fleet([self.HOST], **kwargs)
        self.addCleanup(fleet.remove)
        return fleet

    def test_package_switch(self):
        # The next package's library has another name; the role installed the first one.
        folder = tempfile.mkdtemp(prefix="flintmere-package-")
        self.addCleanup(shutil.rmtree, folder)
        fleet = self.make(not_installed=self.HOST)
        fleet.play(self, "-e", "flintmere_action=check")
        host = fleet.host_dir(self.HOST)
        package = make_package(folder, library="vendor.so")
        fleet.inventory_data["all"]["vars"]["flintmere_package"] = package
        fleet.write_inventory()
        run = fleet.play(self, "-e", "flintmere_action=update")
        self.assertFalse(os.path.exists(os.path.join(host, "simvendor.so")))
        # The first package's files that the new one does not hold.
        self.assertEqual(run.one(self.HOST, ROLE_TASK)["flintmere"]["removed"],
                         ["FW/README.txt", "simvendor.so"])
        self.assertEqual(fleet.run_record(self.HOST)["library"]["path"],
                         os.path.join(host, "vendor.so"))
        with open(os.path.join(host, "velsystem", "log", "flintmere.log"), "rb") as f:
            self.assertNotIn(b"other candidates not examined", f.read())
        self.assertTrue(run.line(self.HOST)[0].startswith("flintmere update (-s) exited with 0"))
        self.assertEqual(records(host), ALL_UPDATED)
        # package/ keeps only the installed archive.
        self.assertEqual(sorted(os.listdir(os.path.join(host, "package"))),
                         [os.path.basename(package), "installed.json"])

    def test_check_mode_after_a_package_switch(self):
        # The next package has a newer NVM image: check mode says what it would flash, from the
        # new package, and leaves the install as it is.
        folder = tempfile.mkdtemp(prefix="flintmere-package-")
        self.addCleanup(shutil.rmtree, folder)
        fleet = self.make(not_installed=self.HOST)
        fleet.play(self, "-e", "flintmere_action=update")
        host = fleet.host_dir(self.HOST)
        fleet.inventory_data["all"]["vars"]["flintmere_package"] = make_package(
            folder, newer={"sx2-nvm.img": "4.30.0"})
        fleet.write_inventory()
        before = tree(host, skip_log=True)
        run = fleet.play(self, "--check", "-e", "flintmere_action=update")
        self.assertEqual(run.line(self.HOST)[0],
                         "the package would change to flintmere-5.0.0-linux-simvendor-newer.tar.gz; "
                         "checked with it from a staging folder: an update would flash 2: "
                         "%s (PCI bus 3, device 0, function 0) NVM 4.20.0 -> 4.30.0; "
                         "%s (PCI bus 3, device 0, function 1) NVM 4.20.0 -> 4.30.0"
                         % (SX2_1, SX2_2))
        self.assertEqual(run.summary_line(), "check mode: 1 hosts: 1 would change, 0 current, "
                                             "0 failed, 0 unreachable, 0 not reached")
        self.assertEqual(tree(host, skip_log=True), before)
        # The roll-out then flashes just those two.
        run = fleet.play(self, "-e", "flintmere_action=update")
        self.assertEqual([(f["adapter"], f["type"], f["to"])
                          for f in run.fact(self.HOST, "flintmere_update_result")["flashed"]],
                         [(SX2_1, "NVM", "4.30.0"), (SX2_2, "NVM", "4.30.0")])

    def test_an_unreachable_canary_and_the_counts(self):
        # The canary cannot be reached: check mode still surveys every host, and the roll-out
        # stops after the canary's batch; each summary adds up to the play's hosts.
        fleet = Fleet(["a-canary", "b-host", "c-host"], not_installed="b-host")
        self.addCleanup(fleet.remove)
        fleet.set_host("a-canary", ansible_connection="ssh", ansible_host="127.0.0.1",
                       ansible_port=1, ansible_ssh_common_args="-o ConnectTimeout=5")
        run = fleet.play(self, "--check", "-e", "flintmere_action=update", rc=2)
        self.assertEqual(run.summary_line(), "check mode: 3 hosts: 2 would change, 0 current, "
                                             "0 failed, 1 unreachable, 0 not reached")
        self.assertTrue(run.line("a-canary")[0].startswith("unreachable: "), run.line("a-canary"))
        run = fleet.play(self, "-e", "flintmere_action=update", rc=2)
        self.assertEqual(run.summary_line(), "update: 3 hosts: 0 changed, 0 current, 0 failed, "
                                             "1 unreachable, 2 not reached")
        self.assertEqual(run.batches(), [["a-canary"]])
        run = fleet.play(self, "-e", "flintmere_action=check", "-e", "flintmere_batches=[3]",
                         rc=2)
        self.assertEqual(run.summary_line(), "check: 3 hosts: 2 would change, 0 current, "
                                             "0 failed, 1 unreachable, 0 not reached")

        # The fleet report: the unreachable host has its row, though an earlier report read it
        # when it answered and a fact cache is on.
        env = dict(fleet.env, ANSIBLE_CACHE_PLUGIN="jsonfile",
                   ANSIBLE_CACHE_PLUGIN_CONNECTION=os.path.join(fleet.tmp, "facts"))
        fleet.env = env
        fleet.set_host("c-host", ansible_connection="local")
        rows, _, _ = fleet.report(self)
        self.assertNotIn(("c-host", "unreachable"), [(r["host"], r["attention"]) for r in rows])
        fleet.set_host("c-host", ansible_connection="ssh", ansible_host="127.0.0.1",
                       ansible_port=1, ansible_ssh_common_args="-o ConnectTimeout=5")
        rows, _, page = fleet.report(self)
        self.assertEqual(sorted((r["host"], r["attention"]) for r in rows
                                if r["attention"] == "unreachable"),
                         [("a-canary", "unreachable"), ("c-host", "unreachable")])
        self.assertRegex(page, r"<th>&nbsp;&nbsp;unreachable</th><td><a href=\"#h\d+\">2</a>")

    def test_install_folder_one_level_too_high_is_refused(self):
        # A good install in opt/flintmere, other software beside it, and the install folder
        # then set to opt: nothing there is the role's, so nothing may go.
        fleet = self.make()
        opt = os.path.join(fleet.tmp, "opt")
        install = os.path.join(opt, "flintmere")
        host = fleet.inventory_data["all"]["children"]["flintmere"]["hosts"][self.HOST]
        del host["flintmere_system_drive"]
        fleet.set_host(self.HOST, flintmere_install_dir=install)
        fleet.play(self, "-e", "flintmere_action=update")
        for name, data in (("README", b"other software"), ("otherapp/bin/tool", b"#!/bin/sh\n"),
                           ("otherapp/data.txt", b"its data")):
            os.makedirs(os.path.dirname(os.path.join(opt, name)), exist_ok=True)
            with open(os.path.join(opt, name), "wb") as f:
                f.write(data)
        before = tree(opt)
        self.assertIn("flintmere/system-drive/velsystem/log/flintmere-run.json", before)

        for args in (["-e", "flintmere_action=update"], ["--check", "-e", "flintmere_action=update"]):
            with self.subTest(args=args):
                run = fleet.play(self, "-e", "flintmere_install_dir=" + opt, *args, rc=2)
                line, _, failed = run.line(self.HOST)
                self.assertTrue(failed)
                self.assertTrue(line.startswith(
                    "refused to install into %s, which was left untouched: flintmere is a folder "
                    "where the package has a file; not installed by this role (its manifest does "
                    "not list them): README, flintmere/ (" % opt), line)
                self.assertIn("otherapp/ (", line)
                self.assertEqual(run.runs(self.HOST), [])
                self.assertEqual(tree(opt), before)

    def test_the_module_on_its_own(self):
        # The module's first example, as written but for the folders, in a play of its own:
        # its result holds what RETURN says, a flash reports changed, a failed run fails the
        # task.
        sys.path.insert(0, os.path.join(DEPLOY, "collections"))
        from ansible_collections.flintmere.fleet.plugins.modules import flintmere_run
        import yaml
        fleet = self.make()
        host = fleet.host_dir(self.HOST)
        example = yaml.safe_load(flintmere_run.EXAMPLES)[0]
        task = json.loads(json.dumps(example).replace("/opt/flintmere", host).replace(
            "files/flintmere-5.0.0-linux.tar.gz",
            fleet.inventory_data["all"]["vars"]["flintmere_package"]))
        rollout = os.path.join(fleet.tmp, "module.yml")
        documented = yaml.safe_load(flintmere_run.RETURN)

        for action, rc in (("check", 0), ("update", 0), ("update", 2)):
            with self.subTest(action=action, rc=rc):
                task["flintmere.fleet.flintmere_run"]["action"] = action
                with open(rollout, "w", encoding="utf-8") as f:
                    yaml.safe_dump([{"name": "The module on its own", "hosts": "flintmere",
                                     "gather_facts": False, "tasks": [task]}], f)
                result = fleet.play(self, rc=rc, playbook=rollout).one(self.HOST,
                                                                       task["name"])
                # What RETURN says the result holds, it holds, and nothing of its own besides.
                self.assertEqual({k for k in documented if k != "fleet_entry"} - set(result),
                                 set())
                self.assertEqual(set(result["flintmere"]),
                                 set(documented["flintmere"]["contains"]))
                if action == "update" and rc == 0:
                    self.assertTrue(result["changed"], "a task that flashed reports changed")
                    self.assertTrue(result["flintmere"]["flashed"])
                    # The adapters start over; the next update's log folder is not trusted.
                    os.remove(os.path.join(host, "FW", "state.txt"))
                    velsystem = os.path.join(host, "system-drive", "velsystem")
                    os.chmod(velsystem, 0o777)
                    self.addCleanup(os.chmod, velsystem, 0o755)
                elif rc == 2:
                    self.assertTrue(result["failed"])
                    self.assertIn("could not be written (error 1", result["msg"])

    def test_a_flash_notifies_the_handler(self):
        # A play listens to the role's name for a flash; a run that flashes nothing does not
        # call it.
        fleet = self.make()
        play = os.path.join(fleet.tmp, "handler.yml")
        with open(play, "w", encoding="utf-8") as f:
            f.write("- name: The role with a handler of the play's\n  hosts: flintmere\n"
                    "  gather_facts: false\n  roles:\n    - role: flintmere.fleet.flintmere\n"
                    "      vars:\n        flintmere_action: update\n  handlers:\n"
                    "    - name: Restart after a firmware update\n"
                    "      ansible.builtin.debug:\n        msg: restart\n"
                    "      listen: flintmere firmware flashed\n")
        for flashes in (True, False):
            with self.subTest(flashes=flashes):
                run = fleet.play(self, playbook=play)
                self.assertEqual(len(run.results(self.HOST, "Restart after a firmware update")),
                                 1 if flashes else 0)

    def test_untrusted_log_folder_after_a_successful_run(self):
        fleet = self.make()
        fleet.play(self, "-e", "flintmere_action=update")
        # The adapters start over, so that the check finds something to flash.
        os.remove(os.path.join(fleet.host_dir(self.HOST), "FW", "state.txt"))
        velsystem = os.path.join(fleet.host_dir(self.HOST), "velsystem")
        os.chmod(velsystem, 0o777)
        self.addCleanup(os.chmod, velsystem, 0o755)
        log = os.path.join(velsystem, "log", "flintmere.log")
        refused = ("the run left no record of its own (missing); the log %s could not be written "
                   "(error 1: velsystem or velsystem/log is not the administrators' own (owned "
                   "by another account, or writable by group or others)); as root, remove %s or "
                   "run chown -R root:root %s && chmod -R go-w %s; console: Found 4 adapters"
                   % (log, velsystem, velsystem, velsystem))

        run = fleet.play(self, "--check", "-e", "flintmere_action=update", rc=2)
        self.assertEqual(run.line(self.HOST), (
            "flintmere check (-n) exited with 4 (CHECK_UPDATE_AVAILABLE): an image is newer than "
            "the installed firmware; " + refused, False, True))

        run = fleet.play(self, "-e", "flintmere_action=update", rc=2)
        self.assertEqual(run.line(self.HOST), (
            "flintmere check (-n) exited with 4 (CHECK_UPDATE_AVAILABLE): an image is newer than "
            "the installed firmware; " + refused + "; log: %s; "
            "record: none of this run's" % os.path.join(fleet.logs, self.HOST + ".log"),
            False, True))
        self.assertEqual(run.fact(self.HOST, "flintmere_record"), {})
        self.assertEqual(os.listdir(fleet.logs), [self.HOST + ".log"])
        # Nothing runs after a check that failed: no -s to blame on another run's lock.
        self.assertEqual(run.runs(self.HOST), [["-n"]])

        # The report: the last roll-out failed, with its reason, and the earlier update stands.
        rows, _, page = fleet.report(self)
        self.assertEqual({(r["host"], r["attention"]) for r in rows}, {(self.HOST, "failed")})
        self.assertEqual({r["update_action"] for r in rows}, {"flashed", "declined"})
        self.assertIn("could not be written (error 1: velsystem or velsystem/log is not the "
                      "administrators&#x27; own", page)

    def test_plan_whose_library_result_is_a_failure(self):
        # The kit's example library answers a file that is not its report with its own code.
        folder = tempfile.mkdtemp(prefix="flintmere-package-")
        self.addCleanup(shutil.rmtree, folder)
        fleet = self.make(package=make_package(folder, library="examplevendor.so",
                                               library_source=os.path.join(BUILD,
                                                                           "examplevendor.so"),
                                               images=False), not_installed=self.HOST)
        plan = os.path.join(fleet.tmp, "plan.xml")
        with open(plan, "w", encoding="utf-8") as f:
            f.write("<not-a-report/>\n")
        fleet.set_host(self.HOST, flintmere_plan=plan, flintmere_sim_adapters="")
        for attempt in (1, 2):
            with self.subTest(attempt=attempt):
                run = fleet.play(self, "-e", "flintmere_action=plan", rc=2)
                line, changed, failed = run.line(self.HOST)
                self.assertTrue(failed, line)
                record = fleet.run_record(self.HOST)
                self.assertEqual(record["mode"], "update-from-report")
                self.assertNotEqual(record["library_result"]["result"], 0)
                self.assertIn("; the library's result is %d: %s; log: "
                              % (record["library_result"]["result"],
                                 record["library_result"]["text"]), line)
                # Not stored as applied: the next run tries again instead of skipping it.
                self.assertFalse(os.path.exists(os.path.join(fleet.host_dir(self.HOST), "reports",
                                                             "plan-applied.xml")))
                self.assertEqual(run.runs(self.HOST)[-1][0], "-u")

    def test_flash_failing_with_code_3(self):
        fleet = self.make()
        text = description(False).replace("address: %s\n" % FAIL_ADAPTER,
                                          "address: %s\nfail: 3\n" % FAIL_ADAPTER)
        fleet.set_host(self.HOST, flintmere_sim_adapters=text)
        run = fleet.play(self, "-e", "flintmere_action=update", rc=2)
        line, _, failed = run.line(self.HOST)
        self.assertTrue(failed)
        # The record names no tool's code here: 3 is the vendor's, not NOTHING_UPDATED.
        self.assertIsNone(fleet.run_record(self.HOST)["exit_name"])
        self.assertTrue(line.startswith("flintmere update (-s) exited with 3: the vendor library's "
                                        "own code (the last failed flash of the update loop); "
                                        "failed: "), line)
        self.assertIn("failed: %s at PCI bus 5, device 0, function 0 Boot ROM: Simulated flash "
                      "failure (code 3): " % SG1, line)
        rows, _, _ = fleet.report(self)
        sg1 = [r for r in rows if r["adapter"] == SG1 and r["firmware_type"] == "Boot ROM"]
        self.assertEqual([(r["attention"], r["last_action"], r["result"]) for r in sg1],
                         [("failed", "flashed", "3")])
        self.assertTrue(sg1[0]["text"].startswith("Simulated flash failure (code 3): "))


class ReportPlanTest(unittest.TestCase):
    def setUp(self):
        self.fleet = Fleet([PLANNED])
        self.addCleanup(self.fleet.remove)

    def test_report_then_plan(self):
        fleet = self.fleet
        run = fleet.play(self, "-e", "flintmere_action=report")
        self.assertEqual(run.batches()[0], [PLANNED])
        self.assertIsNone(records(fleet.host_dir(PLANNED)), "a report flashes nothing")
        with open(os.path.join(fleet.reports, PLANNED + ".xml"), encoding="utf-8") as f:
            report = f.read()
        self.assertIn('<discovery-report format="1"', report)

        # Keep the first recommended image only: the NVM of the first SX2 port.
        marks = list(re.finditer(r'update="yes"', report))
        self.assertGreater(len(marks), 1)
        first = marks[0].end()
        plan = report[:first] + report[first:].replace('update="yes"', 'update="no"')
        self.assertIn('type="NVM" image="sx2-nvm.img"',
                      report[report.rfind("<firmware", 0, first):first])
        with open(os.path.join(fleet.reports, PLANNED + ".xml"), "w", encoding="utf-8") as f:
            f.write(plan)

        run = fleet.play(self, "-e", "flintmere_action=plan")
        self.assertEqual(records(fleet.host_dir(PLANNED)), {("0000:03:00.0", "NVM", "4.20.0")})
        self.assertTrue(run.line(PLANNED)[1])

        before = tree(fleet.host_dir(PLANNED), skip_log=True)
        run = fleet.play(self, "-e", "flintmere_action=plan")
        self.assertEqual(run.changed(PLANNED), 0, run.summary())
        self.assertEqual(run.runs(PLANNED), [["-n"]],
                         "only the check runs for a plan already applied")
        self.assertEqual(tree(fleet.host_dir(PLANNED), skip_log=True), before)


if __name__ == "__main__":
    unittest.main()
