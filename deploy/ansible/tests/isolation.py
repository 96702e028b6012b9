"""An environment in which Ansible reads nothing of the machine's own set-up: a configuration of
the test's own, and every folder Ansible writes to inside the test's folder."""

import os

COLLECTIONS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                           "collections")


def ansible_env(tmp, **extra):
    config = os.path.join(tmp, "ansible.cfg")
    with open(config, "w", encoding="utf-8") as f:
        f.write("[defaults]\n")
    home = os.path.join(tmp, "ansible-home")
    env = dict(os.environ,
               ANSIBLE_CONFIG=config,
               ANSIBLE_HOME=home,
               ANSIBLE_LOCAL_TEMP=os.path.join(home, "tmp"),
               ANSIBLE_REMOTE_TEMP=os.path.join(home, "remote-tmp"),
               ANSIBLE_COLLECTIONS_PATH=COLLECTIONS + os.pathsep + "/usr/share/ansible/collections",
               ANSIBLE_NOCOLOR="1",
               NO_COLOR="1",
               XDG_CACHE_HOME=os.path.join(tmp, "cache"),
               PYTHONDONTWRITEBYTECODE="1")
    env.update(extra)
    return env
