"""The Ansible content passes --syntax-check and ansible-lint, builds as a collection, documents
its filters for ansible-doc and its role's variables in argument specs, and refuses role settings
outside their choices.

The Windows tasks are tested this way only: no Windows host is reached here.
"""

import base64
import inspect
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

import yaml

from isolation import ansible_env, COLLECTIONS as ON_PATH

HERE = os.path.dirname(os.path.abspath(__file__))
DEPLOY = os.path.dirname(HERE)
COLLECTIONS = os.path.join(DEPLOY, "collections")
COLLECTION = os.path.join(COLLECTIONS, "ansible_collections", "flintmere", "fleet")
sys.path.insert(0, ON_PATH)
from ansible_collections.flintmere.fleet.plugins.filter import exit_status, run_record  # noqa: E402
from ansible_collections.flintmere.fleet.plugins.modules import flintmere_run  # noqa: E402
from ansible_collections.flintmere.fleet.plugins.action import flintmere_run as action_plugin  # noqa: E402
ROLE = os.path.join(COLLECTION, "roles", "flintmere")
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
            "last_update": "C:\\Program Files\\Flintmere\\reports\\last-update-run.json",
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
            "last_update": "/srv/fm/reports/last-update-run.json",
        }
        cases = [
            ("win-canary.example", ["-i", os.path.join(HERE, "inventory-windows.yml")], windows),
            ("lin01", ["-i", "lin01,", "-e", "ansible_connection=local",
                       "-e", "flintmere_install_dir=/srv/fm", "-e", "flintmere_system_drive=/srv/drive"],
             linux),
        ]
        # The role's task leaves these to the action plugin, which must find the same.
        for install_dir, expected in (("C:\\Program Files\\Flintmere", windows),
                                      ("/srv/fm", linux)):
            with self.subTest(platform=expected["platform"]):
                paths = action_plugin.installing.role_paths(
                    install_dir, expected["platform"], expected["package_copy"].replace(
                        "\\", "/").rsplit("/", 1)[1])
                self.assertEqual(
                    paths, {"package": expected["package_copy"], "report_path": expected["report"],
                            "plan_path": expected["plan"],
                            "plan_applied_path": expected["plan_applied"],
                            "last_update_path": expected["last_update"]})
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

    def test_record_filters_documentation(self):
        filters = run_record.FilterModule().filters()
        names = ["flintmere.fleet.%s" % name for name in filters]
        docs = json.loads(self.run_tool("ansible-doc", "-t", "filter", "--json", *names).stdout)
        self.assertEqual(set(docs), set(names))
        # One call of each filter, for what it gives back.
        rows = run_record.fleet_rows({"host07": {}})
        update = {"mode": "update", "exit_code": 0, "exit_name": None, "interrupted": False,
                  "end": "trailer", "adapters": [],
                  "totals": {"adapters_updated": 0, "last_failure": 0}}
        package = os.path.join(self.tmp, "flintmere-5.0.0-linux.tar.gz")
        with tarfile.open(package, "w:gz") as archive:
            for name in ("flintmere-5.0.0-linux/flintmere", "flintmere-5.0.0-linux/FW/a.img"):
                info = tarfile.TarInfo(name)
                archive.addfile(info)
        judged = run_record.judge_runs({"runs": [], "installed": False}, "check", "", True)
        returned = {
            "judge_runs": judged,
            "package_files": run_record.package_files(package),
            "slurped_json": run_record.slurped_json({"content": "e30="}),
            "rollout_summary": run_record.rollout_summary(
                {"h": {"flintmere_run": {"flintmere": judged}}}, ["h"], "update", True),
            "rollout_stops": run_record.rollout_stops({"h": {}}, ["h"], ["h"]),
            "fleet_entries": run_record.fleet_entries({"h": {}}, ["h"]),
            "run_facts": run_record.run_facts(update),
            "check_line": run_record.check_line({}, False),
            "failure_message": run_record.failure_message({"message": "m"}, {}, "l", "r"),
            "fleet_rows": rows,
            "fleet_csv": run_record.fleet_csv(rows),
            "fleet_html": run_record.fleet_html(run_record.fleet_report({"host07": {}})),
            "fleet_report": run_record.fleet_report({"host07": {}}),
        }
        self.assertEqual(set(returned), set(filters))
        self.assertEqual(returned["package_files"], ["FW/a.img", "flintmere"])
        self.assertEqual(returned["rollout_summary"]["line"], "check mode: 1 hosts: 1 would "
                         "change, 0 current, 0 failed, 0 unreachable, 0 not reached")
        types = {dict: ("dict", "raw"), list: ("list",), str: ("str",), bool: ("bool",)}
        for name, function in filters.items():
            with self.subTest(filter=name):
                doc = docs["flintmere.fleet.%s" % name]
                self.assertEqual(doc["doc"]["name"], name)
                # The options are the filter's arguments after its input, positional in order,
                # with the defaults the function has.
                parameters = list(inspect.signature(function).parameters.values())[1:]
                options = doc["doc"]["options"]
                self.assertEqual(set(options), {"_input"} | {p.name for p in parameters})
                self.assertEqual([p.strip() for p in doc["doc"].get("positional", "").split(",")
                                  if p.strip()], [p.name for p in parameters])
                for parameter in parameters:
                    if parameter.default is not inspect.Parameter.empty:
                        self.assertEqual(options[parameter.name].get("default"),
                                         parameter.default, parameter.name)
                    else:
                        self.assertTrue(options[parameter.name].get("required"), parameter.name)
                value = doc["return"]["_value"]
                self.assertIn(value["type"], types[type(returned[name])])
                self.assertIn("flintmere.fleet.%s" % name, doc["examples"])
        facts = docs["flintmere.fleet.run_facts"]["return"]["_value"]["contains"]
        self.assertEqual(set(facts), set(returned["run_facts"]))
        self.assertEqual(set(facts["update"]["contains"]), set(returned["run_facts"]["update"]))
        columns = docs["flintmere.fleet.fleet_rows"]["return"]["_value"]["contains"]
        self.assertEqual(set(columns), set(run_record.COLUMNS))
        self.assertIn("no record", columns["attention"]["choices"])
        csv_doc = docs["flintmere.fleet.fleet_csv"]["return"]["_value"]
        self.assertEqual(csv_doc["sample"], returned["fleet_csv"])
        self.assertIn(returned["check_line"],
                      " ".join(docs["flintmere.fleet.check_line"]["return"]["_value"]
                               ["description"]).replace("\n", " "))

    def test_module_documentation(self):
        # The module's options are the ones it takes, with the action plugin's own beside them.
        name = "flintmere.fleet.flintmere_run"
        doc = json.loads(self.run_tool("ansible-doc", "-t", "module", "--json", name).stdout)[name]
        options = doc["doc"]["options"]
        self.assertEqual(set(options) - {"package_local", "log_dest", "host", "plan_local",
                                         "report_local"},
                         set(flintmere_run.ARGUMENT_SPEC))
        for option, spec in flintmere_run.ARGUMENT_SPEC.items():
            with self.subTest(option=option):
                self.assertEqual(options[option]["type"], spec["type"])
                self.assertEqual(options[option].get("choices"), spec.get("choices"))
                self.assertEqual(bool(options[option].get("required")),
                                 bool(spec.get("required")))
        self.assertEqual(set(action_plugin.CONTROLLER_ARGS),
                         {"package_local", "log_dest", "host", "plan_local", "report_local"})
        self.assertIn(name, doc["examples"])

    def test_windows_steps_pass_only_options_the_modules_take(self):
        # The Windows steps run here against a host that answers from a table; every call's
        # module, options and choices are then checked against the installed ansible.windows.
        sys.path.insert(0, os.path.join(COLLECTION, "tests", "unit", "plugins", "filter"))
        from records import check_record, update_record
        calls = []

        class Shell:
            tmpdir = "C:\\Users\\ansible\\AppData\\Local\\Temp\\ansible-tmp-1"

            @staticmethod
            def join_path(*parts):
                return "\\".join(parts)

        class Host:
            _connection = type("Connection", (), {"_shell": Shell()})()

            def __init__(self):
                self.runs = 0

            def send(self, local, name):
                return Shell.join_path(Shell.tmpdir, name)

            send_data = send

            def _module(self, args, task_vars, name, real=False):
                calls.append((name, dict(args)))
                short = name.rsplit(".", 1)[1]
                if short == "slurp":
                    if args["src"].endswith("-run.json"):
                        record = check_record() if self.runs == 1 else update_record()
                        record["library"]["path"] = "C:\\Program Files\\Flintmere\\vendor.dll"
                        return {"content": base64.b64encode(json.dumps(record).encode()).decode()}
                    return {"failed": True, "msg": "Path %s is not found" % args["src"]}
                if short == "win_command":
                    self.runs += 1
                    return {"rc": 4 if self.runs == 1 else 0, "stdout_lines": []}
                if short == "win_powershell":
                    return {"result": "C:\\staged\\flintmere-5.0.0-win32", "changed": True}
                if short == "win_find":
                    return {"files": []}
                if short == "win_stat":
                    return {"stat": {"exists": False}}
                return {"changed": True}

        args = {"action": "update", "platform": "windows", "force": False,
                "install_dir": "C:\\Program Files\\Flintmere",
                "log_path": "C:\\velsystem\\log\\flintmere.log",
                "record_path": "C:\\velsystem\\log\\flintmere-run.json",
                "last_update_path": "C:\\Program Files\\Flintmere\\reports\\last.json",
                "package": "C:\\Program Files\\Flintmere\\package\\p.zip",
                "package_checksum": "0" * 40, "package_files": {"flintmere.exe": "1" * 40, "vendor.dll": "2" * 40},
                "keep": ["package", "reports", "FW/adapters.txt", "FW/state.txt"],
                "sim_adapters": "[adapter]\n"}
        zipped = os.path.join(self.tmp, "flintmere-5.0.0-win32.zip")
        with zipfile.ZipFile(zipped, "w") as z:
            for name in ("flintmere.exe", "vendor.dll"):
                z.writestr("flintmere-5.0.0-win32/" + name, name)
        own = {"package_local": zipped, "plan_local": None}
        for check_mode in (False, True):
            answer = action_plugin.WindowsHost(Host(), dict(args), {}).run(own, check_mode)
            self.assertEqual([run["args"] for run in answer["runs"]],
                             [["-n"]] if check_mode else [["-n"], ["-s"]])
        action_plugin.WindowsHost(Host(), dict(args, action="read"), {}).read()
        names = sorted({name for name, _ in calls})
        self.assertEqual(names, ["ansible.windows." + m for m in (
            "slurp", "win_command", "win_copy", "win_file", "win_find", "win_powershell",
            "win_stat")])
        docs = json.loads(self.run_tool("ansible-doc", "-t", "module", "--json", *names).stdout)
        for name, options in calls:
            with self.subTest(module=name, options=sorted(options)):
                documented = docs[name]["doc"]["options"]
                self.assertEqual(set(options) - set(documented), set())
                for option, value in options.items():
                    if documented[option].get("choices"):
                        self.assertIn(value, documented[option]["choices"], option)

    def test_argument_specs_declare_every_role_variable(self):
        with open(os.path.join(ROLE, "defaults", "main.yml"), encoding="utf-8") as f:
            defaults = yaml.safe_load(f)
        with open(os.path.join(ROLE, "meta", "argument_specs.yml"), encoding="utf-8") as f:
            specs = yaml.safe_load(f)["argument_specs"]
        main = specs["main"]["options"]
        self.assertEqual(set(main), set(defaults))
        for name, option in main.items():
            with self.subTest(variable=name):
                self.assertIn("type", option)
                self.assertTrue(option.get("description"))
                # A literal default is the one defaults/main.yml gives.
                if "default" in option:
                    self.assertEqual(option["default"], defaults[name])
        # tasks_from: record.yml is checked against its own entry point, a subset of main's.
        for name, option in specs["record"]["options"].items():
            with self.subTest(record=name):
                self.assertEqual(option["type"], main[name]["type"])
                self.assertEqual(option.get("choices"), main[name].get("choices"))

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
                     "plugins/filter/run_record.py", "plugins/filter/fleet_rows.yml",
                     "tests/unit/plugins/filter/test_exit_status.py",
                     "tests/unit/plugins/filter/test_fleet_rows.py",
                     "tests/unit/plugins/modules/test_flintmere_run.py",
                     "plugins/modules/flintmere_run.py", "plugins/action/flintmere_run.py",
                     "roles/flintmere/tasks/main.yml", "roles/flintmere/handlers/main.yml",
                     "plugins/module_utils/install.py", "plugins/module_utils/steps.py",
                     "plugins/module_utils/record.py", "plugins/module_utils/fleet.py",
                     "roles/flintmere/defaults/main.yml", "tests/bench/bench_rollout.py"):
            self.assertIn(name, names)


if __name__ == "__main__":
    unittest.main()
