"""Real roll-outs: ansible-playbook runs rollout.yml against local hosts.

Each host is a folder of its own with the Linux host build, the simulated vendor library and its
own adapter description, which the role pushes from the inventory (text, or a file on the
controller); the role installs the package there and runs the program with SystemDrive pointing
at that folder, so each host keeps its own log, run record and simulated state.

RolloutTest, a dozen hosts, in order:
  1. --check on the fresh fleet: one line per host says what an update would flash (or that the
     program would be installed), the facts hold the adapters and the plan, nothing changes;
  2. the update canaries host01, then host02, whose flash fails: the roll-out stops there, the
     failure names the adapter, the vendor's text and the partial update, the log and record of
     host02 are fetched, and host03..host12 are untouched;
  3. with host02 repaired, the roll-out goes through every batch and host02's fetched files go;
  4. a second run right after changes nothing;
  5. the fleet report's CSV and HTML rows, cell by cell.
ReportPlanTest, one host: a discovery report is fetched, edited down to one firmware and applied
as a plan; the same plan again changes nothing.

Environment: FLINTMERE_BUILD_DIR, the Linux build folder (flintmere, sim/simvendor.so).
"""

import csv
import hashlib
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from isolation import ansible_env

HERE = os.path.dirname(os.path.abspath(__file__))
DEPLOY = os.path.dirname(HERE)
SOURCE = os.path.dirname(os.path.dirname(DEPLOY))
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
                  "available", "image", "last_action", "last_run", "mode", "exit_code", "exit_name"]


class TableParser(html.parser.HTMLParser):
    """The header cells and the body rows of the report's one table, and every tag seen."""

    def __init__(self):
        super().__init__()
        self.header, self.rows, self.tags = [], [], set()
        self._cell = None
        self._row = None

    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        if tag == "tr":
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
        return [sorted(play["tasks"][0]["hosts"]) for play in self.data["plays"] if play["tasks"]]

    def results(self, host, task):
        """The results of a task, by the end of its name, for a host, over all batches."""
        found = []
        for play in self.data["plays"]:
            for entry in play["tasks"]:
                if entry["task"]["name"].endswith(task) and host in entry["hosts"]:
                    found.append(entry["hosts"][host])
        return found

    def fact(self, host, task, name):
        results = [r for r in self.results(host, task) if not r.get("skipped")]
        if len(results) != 1:
            raise AssertionError("%s: expected one result of %r, got %r" % (host, task, results))
        return results[0]["ansible_facts"][name]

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


class Fleet(unittest.TestCase):
    """Local hosts in a temporary folder, and ansible-playbook runs against them."""

    hosts = []
    failing = None
    not_installed = None

    @classmethod
    def setUpClass(cls):
        for program in ("ansible-playbook", "tar"):
            if shutil.which(program) is None:
                raise unittest.SkipTest("%s is not installed (scripts/install-deps.sh)" % program)
        cls.tmp = tempfile.mkdtemp(prefix="flintmere-fleet-")
        cls.hosts_dir = os.path.join(cls.tmp, "hosts")
        cls.logs = os.path.join(cls.tmp, "logs")
        cls.reports = os.path.join(cls.tmp, "reports")
        package = subprocess.run(
            [os.path.join(DEPLOY, "make-linux-package.sh"), "--build-dir", BUILD,
             os.path.join(cls.tmp, "files")],
            check=True, capture_output=True, text=True).stdout.strip()

        cls.descriptions = os.path.join(cls.tmp, "descriptions")
        os.makedirs(cls.descriptions)
        hosts = {}
        for host in cls.hosts:
            folder = cls.host_dir(host)
            os.makedirs(os.path.join(folder, "FW"))
            if host != cls.not_installed:
                # A host already in service: the program and its adapters are there.
                with open(os.path.join(folder, "FW", "adapters.txt"), "w", encoding="utf-8") as f:
                    f.write(description(fail=host == cls.failing))
                shutil.copy2(os.path.join(BUILD, "flintmere"), folder)
                shutil.copy2(os.path.join(BUILD, "sim", "simvendor.so"), folder)
                for name in os.listdir(SAMPLE_FW):
                    if name.endswith(".img"):
                        shutil.copy2(os.path.join(SAMPLE_FW, name), os.path.join(folder, "FW"))
            hosts[host] = {"flintmere_install_dir": folder, "flintmere_system_drive": folder}
            hosts[host].update(cls.adapters_vars(host, fail=host == cls.failing))
        inventory = {"all": {"children": {"flintmere": {"hosts": hosts}}, "vars": {
            "ansible_connection": "local",
            "ansible_python_interpreter": sys.executable,
            "flintmere_package": package,
            "flintmere_log_dest": cls.logs,
            "flintmere_report_dest": cls.reports,
            "flintmere_fleet_report_dest": os.path.join(cls.tmp, "fleet"),
        }}}
        cls.inventory = os.path.join(cls.tmp, "inventory.json")
        cls.inventory_data = inventory
        cls.write_inventory()

        cls.env = ansible_env(cls.tmp,
                              ANSIBLE_HOST_KEY_CHECKING="False",
                              ANSIBLE_RETRY_FILES_ENABLED="False",
                              ANSIBLE_FORKS=str(len(cls.hosts)),
                              ANSIBLE_STDOUT_CALLBACK="json",
                              ANSIBLE_DEPRECATION_WARNINGS="False")

    @classmethod
    def adapters_vars(cls, host, fail):
        """The role's variables that push a host's adapter description."""
        if host in FROM_FILE:
            path = os.path.join(cls.descriptions, host + ".txt")
            with open(path, "w", encoding="utf-8") as f:
                f.write(description(fail))
            return {"flintmere_sim_adapters_file": path}
        return {"flintmere_sim_adapters": description(fail)}

    @classmethod
    def write_inventory(cls):
        with open(cls.inventory, "w", encoding="utf-8") as f:
            json.dump(cls.inventory_data, f, indent=1)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def host_dir(cls, host):
        return os.path.join(cls.hosts_dir, host)

    def play(self, *args, rc=0, playbook="rollout.yml"):
        completed = subprocess.run(
            ["ansible-playbook", "-i", self.inventory, os.path.join(DEPLOY, playbook)] + list(args),
            env=self.env, capture_output=True, text=True, timeout=PLAYBOOK_TIMEOUT)
        run = Run(completed)
        self.assertEqual(run.rc, rc, run.summary())
        return run

    def trees(self, skip_log=False):
        return {host: tree(self.host_dir(host), skip_log) for host in self.hosts}


class RolloutTest(Fleet):
    hosts = HOSTS
    failing = FAILING
    not_installed = NOT_INSTALLED

    def test_1_check_mode_reports_and_changes_nothing(self):
        before = self.trees()
        run = self.play("--check", "-e", "flintmere_action=update")

        self.assertEqual(run.batches(), [["host01"], ["host02"], HOSTS[2:]])
        for host in HOSTS:
            with self.subTest(host=host):
                check = run.fact(host, "Record the check", "flintmere_check")
                outcome = run.results(host, "Report the outcome of flintmere check")
                line = run.results(host, "Say what an update would do")
                self.assertEqual(len(line), 1)
                if host == NOT_INSTALLED:
                    self.assertEqual(check["result"], "not-installed")
                    self.assertEqual(outcome, [])
                    self.assertEqual(line[0]["msg"], "flintmere is not installed yet: the package "
                                     "would be installed and checked")
                    self.assertTrue(line[0]["changed"])
                else:
                    self.assertEqual((check["result"], check["code"]), ("update-available", 4))
                    self.assertTrue(outcome[0]["changed"])
                    self.assertEqual(line[0]["msg"], CHECK_LINE)
                    self.assertEqual(run.fact(host, "Keep the plan of the check",
                                              "flintmere_update_plan"), PLAN)
                    adapters = run.fact(host, "Keep what the record says", "flintmere_adapters")
                    self.assertEqual([(a["name"], [(e["type"], e["installed"], e["available"],
                                                    e["image"]) for e in a["firmware"]])
                                      for a in adapters], ADAPTERS)
                # Only the check's answer is a change: not the package copy check mode skips.
                self.assertEqual(run.changed(host), 1, run.changed_tasks(host))
                self.assertEqual(len(run.results(host, "Run flintmere")),
                                 0 if host == NOT_INSTALLED else 1, "only the check runs")
        # The check writes the tool's log; nothing else on a host changes.
        after = self.trees()
        for host in HOSTS:
            with self.subTest(host=host):
                self.assertEqual({k: v for k, v in after[host].items() if not k.startswith("velsystem")},
                                 before[host])
        self.assertFalse(os.path.exists(self.logs))

    def test_2_rollout_stops_after_the_batch_with_a_failed_host(self):
        before = self.trees()
        run = self.play("-e", "flintmere_action=update", rc=2)

        self.assertEqual(run.batches(), [["host01"], ["host02"]])
        self.assertEqual(records(self.host_dir("host01")), ALL_UPDATED)
        self.assertGreater(run.changed("host01"), 0)

        # host02 flashed what it could; its SG1 failed with the marker's code.
        failed = [r for r in run.results(FAILING, "Report the outcome of flintmere update")
                  if r.get("failed")]
        self.assertEqual(len(failed), 1, run.summary())
        self.maxDiff = None
        self.assertEqual(failed[0]["msg"],
                         "flintmere update (-s) exited with 36: the vendor library's own code "
                         "(failed enumeration, or the last failed flash of the update loop); "
                         "failed: " + SG1 + " at PCI bus 5, device 0, function 0 Boot ROM: "
                         + FAIL_TEXT % os.path.join(self.host_dir(FAILING), "FW", "adapters.txt")
                         + " (36); partly updated: 3 of 4 adapters updated; "
                         "log: %s; record: %s" % (os.path.join(self.logs, FAILING + ".log"),
                                                  os.path.join(self.logs, FAILING + "-run.json")))
        self.assertEqual(records(self.host_dir(FAILING)),
                         {r for r in ALL_UPDATED if r[0] != FAIL_ADAPTER})
        # The facts of the update, the last run.
        result = run.results(FAILING, "Keep what the record says")[-1]["ansible_facts"][
            "flintmere_update_result"]
        self.assertEqual((result["exit_code"], result["adapters_updated"], result["last_failure"]),
                         (36, 3, 36))
        self.assertEqual([(f["adapter"], f["type"], f["from"], f["to"], f["result"])
                          for f in result["flashed"]],
                         [(p["name"], p["type"], p["from"], p["to"], 36 if p["name"] == SG1 else 0)
                          for p in PLAN])

        self.assertEqual(sorted(os.listdir(self.logs)), [FAILING + "-run.json", FAILING + ".log"])
        with open(os.path.join(self.logs, FAILING + "-run.json"), "rb") as f:
            fetched_record = f.read()
        with open(os.path.join(self.host_dir(FAILING), "velsystem", "log", "flintmere-run.json"),
                  "rb") as f:
            self.assertEqual(fetched_record, f.read())
        with open(os.path.join(self.logs, FAILING + ".log"), "rb") as f:
            fetched = f.read()
        with open(os.path.join(self.host_dir(FAILING), "velsystem", "log", "flintmere.log"), "rb") as f:
            self.assertEqual(fetched, f.read())
        self.assertIn(b"Update complete.  Flash result: 36\r\n", fetched)
        self.assertTrue(fetched.endswith(b"Exiting with code 36\r\n" + b"-" * 77 + b"\r\n"))

        after = self.trees()
        for host in HOSTS[2:]:
            with self.subTest(host=host):
                self.assertEqual(after[host], before[host])
                self.assertIsNone(records(self.host_dir(host)))

        self.check_fleet_report()

    def run_record(self, host):
        path = os.path.join(self.host_dir(host), "velsystem", "log", "flintmere-run.json")
        with open(path, encoding="utf-8") as f:
            return json.load(f)

    def check_fleet_report(self):
        """The report after the failed roll-out: host02 failed and host12 has never run, then
        the hosts that the check found out of date, then host01, updated."""
        self.play(playbook="report.yml")
        folder = os.path.join(self.tmp, "fleet")
        expected = []
        for host in [FAILING, NOT_INSTALLED] + HOSTS[2:11] + ["host01"]:
            if host == NOT_INSTALLED:
                expected.append(dict(dict.fromkeys(REPORT_COLUMNS, ""), host=host,
                                     attention="no record"))
                continue
            record = self.run_record(host)
            for adapter, entries in ADAPTERS:
                for kind, installed, available, image in entries:
                    action = {"check": None}.get(record["mode"], "declined")
                    failed_here = host == FAILING and adapter == SG1 and kind == "Boot ROM"
                    if record["mode"] == "update" and image == "newer":
                        action = "flashed"
                        if not failed_here:
                            installed, image = available, "equal"
                    attention = ("failed" if host == FAILING else
                                 "update available" if image == "newer" else "")
                    expected.append({
                        "host": host, "attention": attention, "adapter": adapter,
                        "location": {SX2_1: "PCI bus 3, device 0, function 0",
                                     SX2_2: "PCI bus 3, device 0, function 1",
                                     SG1: "PCI bus 5, device 0, function 0",
                                     SL1: "PCI bus 7, device 0, function 0"}[adapter],
                        "firmware_type": kind, "installed": installed, "available": available,
                        "image": image, "last_action": action or "", "last_run": record["ended"],
                        "mode": record["mode"], "exit_code": str(record["exit_code"]),
                        "exit_name": record["exit_name"] or ""})
        self.assertEqual(self.run_record(FAILING)["exit_code"], 36)
        self.assertEqual(self.run_record("host03")["exit_name"], "CHECK_UPDATE_AVAILABLE")

        with open(os.path.join(folder, "fleet-firmware.csv"), newline="", encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
        self.maxDiff = None
        self.assertEqual(rows, expected)

        parser = TableParser()
        with open(os.path.join(folder, "fleet-firmware.html"), encoding="utf-8") as f:
            page = f.read()
        parser.feed(page)
        self.assertEqual(parser.header, [c.replace("_", " ") for c in REPORT_COLUMNS])
        self.assertEqual(parser.rows, [[row[c] for c in REPORT_COLUMNS] for row in expected])
        # Self-contained: nothing runs and nothing is fetched.
        self.assertEqual(parser.tags & {"script", "link", "img", "iframe", "object"}, set())
        self.assertNotIn("http", page.replace("http-equiv", ""))

    def test_3_repaired_rollout_goes_through_every_batch(self):
        # The repair is made where the description comes from: the inventory.
        self.inventory_data["all"]["children"]["flintmere"]["hosts"][FAILING].update(
            self.adapters_vars(FAILING, fail=False))
        self.write_inventory()
        run = self.play("-e", "flintmere_action=update")

        self.assertEqual(run.batches(), [["host01"], ["host02"], HOSTS[2:]])
        self.assertEqual(run.changed("host01"), 0, "the canary was done already")
        self.assertEqual(run.fact("host01", "Record the check", "flintmere_check")["result"],
                         "installed-newer")
        # host02's SG1 has an installed-newer NVM before a newer Boot ROM image: the check
        # still finds the update.
        self.assertEqual(run.fact(FAILING, "Record the check", "flintmere_check")["result"],
                         "update-available")
        self.assertTrue(run.results(FAILING, "Report the outcome of flintmere update")[0]["changed"])
        for host in HOSTS:
            with self.subTest(host=host):
                self.assertEqual(records(self.host_dir(host)), ALL_UPDATED)
        self.assertTrue(os.access(os.path.join(self.host_dir(NOT_INSTALLED), "flintmere"), os.X_OK))
        # host02 succeeded: what its failure left on the controller is gone.
        self.assertEqual(os.listdir(self.logs), [])

    def test_4_second_run_changes_nothing(self):
        before = self.trees(skip_log=True)
        run = self.play("-e", "flintmere_action=update")

        self.assertEqual(run.batches(), [["host01"], ["host02"], HOSTS[2:]])
        for host in HOSTS:
            with self.subTest(host=host):
                self.assertEqual(run.changed(host), 0)
                self.assertEqual(run.fact(host, "Record the check", "flintmere_check")["result"],
                                 "installed-newer")
        self.assertEqual(self.trees(skip_log=True), before)


class ReportPlanTest(Fleet):
    hosts = [PLANNED]

    def test_report_then_plan(self):
        run = self.play("-e", "flintmere_action=report")
        self.assertEqual(run.batches(), [[PLANNED]])
        self.assertIsNone(records(self.host_dir(PLANNED)), "a report flashes nothing")
        with open(os.path.join(self.reports, PLANNED + ".xml"), encoding="utf-8") as f:
            report = f.read()
        self.assertIn('<discovery-report format="1"', report)

        # Keep the first recommended image only: the NVM of the first SX2 port.
        marks = list(re.finditer(r'update="yes"', report))
        self.assertGreater(len(marks), 1)
        first = marks[0].end()
        plan = report[:first] + report[first:].replace('update="yes"', 'update="no"')
        self.assertIn('type="NVM" image="sx2-nvm.img"', report[report.rfind("<firmware", 0, first):first])
        with open(os.path.join(self.reports, PLANNED + ".xml"), "w", encoding="utf-8") as f:
            f.write(plan)

        run = self.play("-e", "flintmere_action=plan")
        self.assertEqual(records(self.host_dir(PLANNED)), {("0000:03:00.0", "NVM", "4.20.0")})
        self.assertTrue(run.results(PLANNED, "Report the outcome of flintmere plan")[0]["changed"])

        before = tree(self.host_dir(PLANNED), skip_log=True)
        run = self.play("-e", "flintmere_action=plan")
        self.assertEqual(run.changed(PLANNED), 0, run.summary())
        self.assertEqual(len(run.results(PLANNED, "Run flintmere")), 1,
                         "only the check runs for a plan already applied")
        self.assertEqual(tree(self.host_dir(PLANNED), skip_log=True), before)


if __name__ == "__main__":
    unittest.main()
