"""The Ansible content passes --syntax-check and ansible-lint, builds as a collection, documents
its filter for ansible-doc and refuses role settings outside their choices.

The Windows tasks are tested this way only: no Windows host is reached here.
"""

import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

from isolation import ansible_env, COLLECTIONS as ON_PATH

HERE = os.path.dirname(os.path.abspath(__file__))
DEPLOY = os.path.dirname(HERE)
COLLECTIONS = os.path.join(DEPLOY, "collections")
COLLECTION = os.path.join(COLLECTIONS, "ansible_collections", "flintmere", "fleet")
sys.path.insert(0, ON_PATH)
from ansible_collections.flintmere.fleet.plugins.filter import exit_status  # noqa: E402
TIMEOUT = 300


class LintTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for program in ("ansible-playbook", "ansible-lint", "ansible-galaxy", "ansible-doc"):
            if shutil.which(program) is None:
                raise unittest.SkipTest("%s is not installed (scripts/install-deps.sh)" % program)
        cls.tmp = tempfile.mkdtemp(prefix="flintmere-lint-")
        cls.env = ansible_env(cls.tmp)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def run_tool(self, *argv, cwd=DEPLOY):
        completed = subprocess.run(list(argv), cwd=cwd, env=self.env, capture_output=True,
                                   text=True, timeout=TIMEOUT)
        self.assertEqual(completed.returncode, 0, "%s\n%s\n%s" % (" ".join(argv), completed.stdout,
                                                                  completed.stderr))
        return completed

    def test_syntax_check(self):
        # The roll-out as a Windows fleet would run it, and the Windows tasks imported one by one.
        windows = os.path.join(HERE, "inventory-windows.yml")
        for inventory, playbook in [(windows, "rollout.yml"),
                                    (windows, os.path.join("tests", "windows.yml")),
                                    ("inventory.example.yml", "rollout.yml"),
                                    (windows, "report.yml")]:
            with self.subTest(inventory=inventory, playbook=playbook):
                self.run_tool("ansible-playbook", "--syntax-check", "-i", inventory, playbook)

    def test_paths_for_each_platform(self):
        # Nothing is reached: the play stops before the role's first task.
        windows = {
            "platform": "windows",
            "program": "C:\\Program Files\\Flintmere\\flintmere.exe",
            "package_copy": "C:\\Program Files\\Flintmere\\package\\flintmere-5.0.0-win32.zip",
            "package_dir": "C:\\Program Files\\Flintmere\\package\\",
            "log": "C:\\velsystem\\log\\flintmere.log",
            "report": "C:\\Program Files\\Flintmere\\reports\\discovery.xml",
            "plan": "C:\\Program Files\\Flintmere\\reports\\plan.xml",
            "plan_applied": "C:\\Program Files\\Flintmere\\reports\\plan-applied.xml",
        }
        linux = {
            "platform": "linux",
            "program": "/srv/fm/flintmere",
            "package_copy": "/srv/fm/package/flintmere-5.0.0-linux.tar.gz",
            "package_dir": "/srv/fm/package/",
            "log": "/srv/drive/velsystem/log/flintmere.log",
            "report": "/srv/fm/reports/discovery.xml",
            "plan": "/srv/fm/reports/plan.xml",
            "plan_applied": "/srv/fm/reports/plan-applied.xml",
        }
        cases = [
            ("win-canary.example", ["-i", os.path.join(HERE, "inventory-windows.yml")], windows),
            ("lin01", ["-i", "lin01,", "-e", "ansible_connection=local",
                       "-e", "flintmere_install_dir=/srv/fm", "-e", "flintmere_system_drive=/srv/drive"],
             linux),
        ]
        env = dict(self.env, ANSIBLE_STDOUT_CALLBACK="json")
        for host, args, expected in cases:
            with self.subTest(host=host):
                completed = subprocess.run(
                    ["ansible-playbook", "--limit", host] + args + [os.path.join(HERE, "paths.yml")],
                    cwd=DEPLOY, env=env, capture_output=True, text=True, timeout=TIMEOUT)
                self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)
                task = json.loads(completed.stdout)["plays"][0]["tasks"][0]
                self.assertEqual(task["hosts"][host]["msg"], expected)

    def test_filter_documentation(self):
        name = "flintmere.fleet.exit_status"
        shown = self.run_tool("ansible-doc", "-t", "filter", name).stdout
        self.assertIn("> FLINTMERE.FLEET.EXIT_STATUS", shown)
        for part in ("OPTIONS", "EXAMPLES", "RETURN VALUES"):
            self.assertIn("\n%s" % part, shown)
        doc = json.loads(self.run_tool("ansible-doc", "-t", "filter", "--json", name).stdout)[name]
        self.assertEqual(doc["doc"]["short_description"],
                         "Turn a Flintmere exit code into an Ansible outcome")
        # What the documentation promises is what the filter takes and gives.
        self.assertEqual(sorted(doc["doc"]["options"]["action"]["choices"]),
                         sorted(exit_status.ACTIONS))
        returned = doc["return"]["_value"]["contains"]
        self.assertEqual(set(returned), set(exit_status.exit_status(4, "check")))
        results = {result for by_code in exit_status.SUCCESS.values()
                   for _, result in by_code.values()} | {"failed"}
        self.assertEqual(set(returned["result"]["choices"]), results)
        sample = exit_status.exit_status(returned["code"]["sample"], returned["action"]["sample"])
        self.assertEqual({key: returned[key]["sample"] for key in returned}, sample)
        self.assertIn("flintmere.fleet.exit_status('check')", doc["examples"])

    def test_role_settings_outside_their_choices_are_refused(self):
        # The role's first task checks its variables; nothing is reached on the host.
        base = ["ansible-playbook", "-i", "lin01,", "-e", "ansible_connection=local",
                "-e", "flintmere_install_dir=%s" % os.path.join(self.tmp, "nowhere"),
                "rollout.yml", "--limit", "lin01"]
        cases = [
            ("flintmere_action=flash",
             "value of flintmere_action must be one of: check, update, report, plan, got: flash"),
            ("flintmere_platform=macos",
             "value of flintmere_platform must be one of: linux, windows, got: macos"),
        ]
        inventory = os.path.join(self.tmp, "inventory.yml")
        with open(inventory, "w", encoding="utf-8") as f:
            f.write("flintmere:\n  hosts:\n    lin01:\n")
        for setting, message in cases:
            with self.subTest(setting=setting):
                argv = base[:1] + ["-i", inventory] + base[3:] + ["-e", setting]
                completed = subprocess.run(argv, cwd=DEPLOY, env=self.env, capture_output=True,
                                           text=True, timeout=TIMEOUT)
                self.assertNotEqual(completed.returncode, 0, completed.stdout)
                self.assertIn(message, completed.stdout + completed.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "nowhere")))

    def test_ansible_lint(self):
        self.run_tool("ansible-lint", "--offline", "--nocolor")

    def test_collection_builds_with_the_role_and_the_filter(self):
        out = os.path.join(self.tmp, "dist")
        self.run_tool("ansible-galaxy", "collection", "build", "--output-path", out, COLLECTION)
        with tarfile.open(os.path.join(out, "flintmere-fleet-5.0.0.tar.gz")) as archive:
            names = set(archive.getnames())
        for name in ("MANIFEST.json", "README.md", "plugins/filter/exit_status.py",
                     "plugins/filter/exit_status.yml", "roles/flintmere/meta/argument_specs.yml",
                     "tests/unit/plugins/filter/test_exit_status.py",
                     "roles/flintmere/tasks/main.yml", "roles/flintmere/tasks/windows/command.yml",
                     "roles/flintmere/tasks/linux/command.yml", "roles/flintmere/defaults/main.yml"):
            self.assertIn(name, names)


if __name__ == "__main__":
    unittest.main()
