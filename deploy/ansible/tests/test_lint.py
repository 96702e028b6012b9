"""The Ansible content passes --syntax-check and ansible-lint, and builds as a collection.

The Windows tasks are tested this way only: no Windows host is reached here.
"""

import os
import shutil
import subprocess
import tarfile
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DEPLOY = os.path.dirname(HERE)
COLLECTIONS = os.path.join(DEPLOY, "collections")
COLLECTION = os.path.join(COLLECTIONS, "ansible_collections", "flintmere", "fleet")
TIMEOUT = 300


class LintTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for program in ("ansible-playbook", "ansible-lint", "ansible-galaxy"):
            if shutil.which(program) is None:
                raise unittest.SkipTest("%s is not installed (scripts/install-deps.sh)" % program)
        cls.tmp = tempfile.mkdtemp(prefix="flintmere-lint-")
        config = os.path.join(cls.tmp, "ansible.cfg")
        with open(config, "w", encoding="utf-8") as f:
            f.write("[defaults]\n")
        home = os.path.join(cls.tmp, "ansible-home")
        cls.env = dict(os.environ,
                       ANSIBLE_CONFIG=config,
                       ANSIBLE_HOME=home,
                       ANSIBLE_LOCAL_TEMP=os.path.join(home, "tmp"),
                       ANSIBLE_COLLECTIONS_PATH=COLLECTIONS + os.pathsep + "/usr/share/ansible/collections",
                       ANSIBLE_NOCOLOR="1",
                       NO_COLOR="1",
                       XDG_CACHE_HOME=os.path.join(cls.tmp, "cache"),
                       PYTHONDONTWRITEBYTECODE="1")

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
        inventory = os.path.join(HERE, "inventory-windows.yml")
        for playbook in ("rollout.yml", os.path.join("tests", "windows.yml")):
            with self.subTest(playbook=playbook):
                self.run_tool("ansible-playbook", "--syntax-check", "-i", inventory, playbook)

    def test_ansible_lint(self):
        self.run_tool("ansible-lint", "--offline", "--nocolor")

    def test_collection_builds_with_the_role_and_the_filter(self):
        out = os.path.join(self.tmp, "dist")
        self.run_tool("ansible-galaxy", "collection", "build", "--output-path", out, COLLECTION)
        with tarfile.open(os.path.join(out, "flintmere-fleet-5.0.0.tar.gz")) as archive:
            names = set(archive.getnames())
        for name in ("MANIFEST.json", "README.md", "plugins/filter/exit_status.py",
                     "roles/flintmere/tasks/main.yml", "roles/flintmere/tasks/windows/command.yml",
                     "roles/flintmere/tasks/linux/command.yml", "roles/flintmere/defaults/main.yml"):
            self.assertIn(name, names)


if __name__ == "__main__":
    unittest.main()
