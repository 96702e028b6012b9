"""The roll-out's Windows steps, through real ansible-playbook runs: the action plugin calls the
ansible.windows modules as it does for a Windows host, here stand-ins for them
(tests/standins/) that do on this machine what they do there, with the tree's Windows program
run under Wine. One host, one scenario, its steps in order: a first install and update, a rerun
that changes nothing, a library dropped beside the program (refused), check mode and then a
switch to a package whose library has another name, a failing flash.

Environment: FLINTMERE_BUILD_DIR, the Windows build folder (flintmere-5.0.0-win32.zip);
FLINTMERE_WINE_TEMPLATE, a booted Wine prefix to copy (tests/wine-prefix.sh).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

from isolation import ansible_env

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
DEPLOY = os.path.abspath(os.environ.get("FLINTMERE_DEPLOY_DIR", os.path.dirname(HERE)))
BUILD = os.path.abspath(os.environ.get("FLINTMERE_BUILD_DIR",
                                       os.path.join(SOURCE, "build", "windows")))
PACKAGE = os.path.join(BUILD, "flintmere-5.0.0-win32.zip")
WINE_PREFIX_TOOL = os.path.join(SOURCE, "tests", "wine-prefix.sh")
INSTALL = "C:\\hosts\\win01\\Flintmere"
HOST = "win01"
ROLE_TASK = "Install and run flintmere"
LINE_TASK = "Say how the host is"
SX2_1 = "Simulated SX2 Dual Port 10GbE Adapter (port 1)"
SG1 = "Simulated SG1 1GbE Adapter"
TIMEOUT = 600


def adapters(fail=False):
    with open(os.path.join(SOURCE, "sim", "sample-fw", "adapters.txt"), encoding="utf-8") as f:
        text = f.read().replace("flash-delay-ms: 1000", "flash-delay-ms: 0")
    if fail:
        text = text.replace("address: 0000:05:00.0\n", "address: 0000:05:00.0\nfail: 36\n")
    return text


def tree(folder):
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = (f.read(), os.stat(path).st_mtime_ns)
    return found


def renamed_library(folder):
    """The package with its library as vendor.dll."""
    out = os.path.join(folder, "flintmere-5.0.1-win32.zip")
    with zipfile.ZipFile(PACKAGE) as source, zipfile.ZipFile(out, "w") as target:
        for info in source.infolist():
            name = info.filename.replace("/simvendor.dll", "/vendor.dll")
            target.writestr(name, source.read(info))
    return out


class WindowsStepsTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        for program in ("ansible-playbook", "wine"):
            if shutil.which(program) is None:
                raise unittest.SkipTest("%s is not installed (scripts/install-deps.sh)" % program)
        if not os.path.isfile(PACKAGE):
            raise unittest.SkipTest("no Windows package at %s (cmake --build --preset windows)"
                                    % PACKAGE)
        cls.tmp = tempfile.mkdtemp(prefix="flintmere-windows-")
        template = os.environ.get("FLINTMERE_WINE_TEMPLATE") or os.path.join(BUILD,
                                                                             "wine-template")
        cls.prefix = os.path.join(cls.tmp, "prefix")
        cls.prefix_tool("template", template)
        cls.prefix_tool("start", "--fresh", template, cls.prefix)

    @classmethod
    def tearDownClass(cls):
        try:
            cls.prefix_tool("stop", cls.prefix)
        finally:
            shutil.rmtree(cls.tmp, ignore_errors=True)

    @staticmethod
    def prefix_tool(*args):
        done = subprocess.run([WINE_PREFIX_TOOL] + list(args), stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300)
        if done.returncode != 0:
            raise RuntimeError("wine-prefix.sh %s failed: %s" % (args[0], done.stderr.decode()))

    def setUp(self):
        self.logs = os.path.join(self.tmp, "logs")
        self.host_vars = {
            "ansible_connection": "local", "ansible_python_interpreter": sys.executable,
            "flintmere_platform": "windows", "flintmere_install_dir": INSTALL,
            "flintmere_package": PACKAGE, "flintmere_sim_adapters": adapters(),
            "flintmere_log_dest": self.logs,
            "flintmere_report_dest": os.path.join(self.tmp, "reports")}
        self.env = ansible_env(
            self.tmp, ANSIBLE_COLLECTIONS_PATH=os.pathsep.join([
                os.path.join(HERE, "standins"), os.path.join(DEPLOY, "collections"),
                "/usr/share/ansible/collections"]),
            ANSIBLE_STDOUT_CALLBACK="json", ANSIBLE_DEPRECATION_WARNINGS="False",
            WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")

    def drive(self, *parts):
        return os.path.join(self.prefix, "drive_c", *parts)

    def install_dir(self):
        return self.drive("hosts", "win01", "Flintmere")

    def play(self, *args, rc=0):
        inventory = os.path.join(self.tmp, "inventory.json")
        with open(inventory, "w", encoding="utf-8") as f:
            json.dump({"all": {"children": {"flintmere": {"hosts": {HOST: self.host_vars}}}}}, f)
        done = subprocess.run(["ansible-playbook", "-i", inventory,
                               os.path.join(DEPLOY, "rollout.yml")] + list(args),
                              env=self.env, capture_output=True, text=True, timeout=TIMEOUT)
        try:
            data = json.loads(done.stdout)
        except ValueError:
            raise AssertionError("no JSON (exit %d): %s %s" % (done.returncode, done.stdout[-3000:],
                                                                done.stderr[-3000:]))
        self.assertEqual(done.returncode, rc, json.dumps(data["stats"]) + done.stderr[-2000:]
                         + json.dumps([t["hosts"] for p in data["plays"] for t in p["tasks"]])[-4000:])
        found = {}
        for play in data["plays"]:
            for entry in play["tasks"]:
                if HOST in entry["hosts"]:
                    found[entry["task"]["name"].split(" : ")[-1]] = entry["hosts"][HOST]
        return found

    def record(self):
        with open(self.drive("velsystem", "log", "flintmere-run.json"), encoding="utf-8") as f:
            return json.load(f)

    def test_scenario(self):
        # A first install and update.
        run = self.play("-e", "flintmere_action=update")
        line = run[LINE_TASK]["msg"]
        self.assertTrue(line.startswith("flintmere update (-s) exited with 0: at least one "
                                        "adapter updated and no flash failed; flashed 6: "), line)
        self.assertEqual(run[ROLE_TASK]["flintmere"]["runs"], [["-n"], ["-s"]])
        self.assertTrue(run[LINE_TASK]["changed"], "a task that flashed reports changed")
        with zipfile.ZipFile(PACKAGE) as z:
            files = {n.split("/", 1)[1].replace("/", os.sep) for n in z.namelist()
                     if not n.endswith("/")}
        installed = set(tree(self.install_dir()))
        self.assertEqual({n for n in installed if not n.startswith(("package", "reports"))},
                         files | {os.path.join("FW", "state.txt")})
        with open(os.path.join(self.install_dir(), "FW", "adapters.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), adapters())
        self.assertEqual(self.record()["library"]["path"].lower(),
                         (INSTALL + "\\simvendor.dll").lower())
        self.assertTrue(os.path.isfile(os.path.join(self.install_dir(), "reports",
                                                    "last-update-run.json")))

        # A rerun changes nothing and runs only the check.
        before = tree(self.install_dir())
        run = self.play("-e", "flintmere_action=update")
        self.assertEqual(run[ROLE_TASK]["flintmere"]["runs"], [["-n"]])
        self.assertFalse(run[ROLE_TASK]["changed"])
        self.assertEqual(run[LINE_TASK]["msg"], "installed firmware is newer than the images: an "
                                                "update would flash nothing")
        self.assertEqual(tree(self.install_dir()), before)

        # A library dropped beside the program is not the role's: refused, untouched.
        stray = os.path.join(self.install_dir(), "0vendor.dll")
        with open(stray, "wb") as f:
            f.write(b"MZ not ours")
        before = tree(self.install_dir())
        run = self.play("-e", "flintmere_action=update", rc=2)
        self.assertEqual(run[LINE_TASK]["msg"],
                         "refused to install into %s, which was left untouched: not installed by "
                         "this role (its manifest does not list them): 0vendor.dll; set "
                         "flintmere_install_dir to a folder of Flintmere's own, or empty this one"
                         % INSTALL)
        self.assertEqual(tree(self.install_dir()), before)
        os.remove(stray)

        # A switch to a package whose library has another name: check mode checks it from a
        # staging folder and leaves the install alone; the update then removes the old library.
        folder = tempfile.mkdtemp(dir=self.tmp)
        self.host_vars["flintmere_package"] = renamed_library(folder)
        before = tree(self.install_dir())
        run = self.play("--check", "-e", "flintmere_action=update")
        self.assertEqual(run[LINE_TASK]["msg"],
                         "the package would change to flintmere-5.0.1-win32.zip; checked with it "
                         "from a staging folder: installed firmware is newer than the images: "
                         "an update would flash nothing")
        self.assertEqual(tree(self.install_dir()), before)
        run = self.play("-e", "flintmere_action=update")
        self.assertEqual(run[ROLE_TASK]["flintmere"]["removed"], ["simvendor.dll"])
        self.assertFalse(os.path.exists(os.path.join(self.install_dir(), "simvendor.dll")))
        self.assertEqual(self.record()["library"]["path"].lower(),
                         (INSTALL + "\\vendor.dll").lower())
        self.assertEqual(sorted(os.listdir(os.path.join(self.install_dir(), "package"))),
                         ["flintmere-5.0.1-win32.zip", "installed.json"])

        # A failing flash: the adapters start over, and the SG1 fails every flash.
        os.remove(os.path.join(self.install_dir(), "FW", "state.txt"))
        self.host_vars["flintmere_sim_adapters"] = adapters(fail=True)
        run = self.play("-e", "flintmere_action=update", rc=2)
        line = run[LINE_TASK]["msg"]
        self.assertTrue(run[LINE_TASK]["failed"])
        self.assertTrue(line.startswith("flintmere update (-s) exited with 36: "), line)
        self.assertIn("failed: %s at PCI bus 5, device 0, function 0 Boot ROM: Simulated flash "
                      "failure (code 36)" % SG1, line)
        self.assertIn("partly updated: 3 of 4 adapters updated", line)
        self.assertEqual(sorted(os.listdir(self.logs)), [HOST + "-run.json", HOST + ".log"])
        with open(os.path.join(self.logs, HOST + "-run.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["exit_code"], 36)


if __name__ == "__main__":
    unittest.main()
