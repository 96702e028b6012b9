#!/usr/bin/env python3
"""Times rollout.yml over local hosts: a first roll-out onto hosts that have nothing, a rerun that
changes nothing, and check mode over hosts whose adapters are out of date again; then
report.yml over the same hosts.

Each host is a folder with the simulated library's two SX2 ports (no flash delay), reached with
ansible_connection: local. A benchmark, not a test: nothing is asserted beyond each play ending
as it should, and the figures are printed, one line per fleet size.

  bench_rollout.py [--hosts 100,300,1000] [--forks 50] [--deploy DIR] [--package TAR.GZ] [--floor]

--deploy is the folder with rollout.yml and collections/ (by default this source tree's
deploy/ansible), so that another checkout's role can be timed the same way. --package is the Linux
host build's package; by default deploy/ansible/make-linux-package.sh makes one (a release build).
--floor also times a play of one trivial module task over the same hosts in the same batches: what
Ansible itself costs this controller per host and task, below which no role can go. It runs before
and after the role's plays, and their mean is the floor each timing is then also given as a ratio
to, measured in the same run.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

COLLECTION = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEPLOY = os.path.abspath(os.path.join(COLLECTION, *[os.pardir] * 4))
SOURCE = os.path.dirname(os.path.dirname(DEPLOY))

# The two ports of the sample's SX2: each has two firmware types with a newer image.
PORT = """
[adapter]
name: Simulated SX2 Dual Port 10GbE Adapter (port {port})
location: PCI bus 3, device 0, function {function}
pci-id: F1E0 1001 F1E0 0001
address: 0000:03:00.{function}
slot: 2
mac: 02:5A:00:03:00:0{function}
firmware: NVM | 4.10.2 | sx2-nvm.img
firmware: Boot ROM | 1.5.0 | sx2-bootrom.img
firmware: UEFI driver | 2.1.7 | sx2-uefi.img
"""
ADAPTERS = "flash-delay-ms: 0\n" + "".join(PORT.format(port=f + 1, function=f) for f in (0, 1))

# rollout.yml's batches and stop on failure, one task that runs a module and changes nothing.
FLOOR = """- name: One module task over the fleet
  hosts: flintmere
  gather_facts: false
  serial: [1, "10%", "100%"]
  max_fail_percentage: 0
  tasks:
    - name: Run nothing
      ansible.builtin.command: "true"
      changed_when: false
"""


def inventory(path, hosts_dir, count, package, adapters, work):
    with open(path, "w", encoding="utf-8") as f:
        f.write("all:\n  children:\n    flintmere:\n      hosts:\n")
        for n in range(1, count + 1):
            host = "host%04d" % n
            folder = os.path.join(hosts_dir, host)
            f.write("        %s: {flintmere_install_dir: %s, flintmere_system_drive: %s}\n"
                    % (host, folder, folder))
        f.write("  vars:\n")
        for key, value in [("ansible_connection", "local"),
                           ("ansible_python_interpreter", sys.executable),
                           ("flintmere_package", package),
                           ("flintmere_sim_adapters_file", adapters),
                           ("flintmere_log_dest", os.path.join(work, "logs")),
                           ("flintmere_report_dest", os.path.join(work, "reports")),
                           ("flintmere_fleet_report_dest", os.path.join(work, "fleet"))]:
            f.write("    %s: %s\n" % (key, value))


def play(deploy, inventory_path, env, log, *args, playbook="rollout.yml"):
    start = time.monotonic()
    with open(log, "ab") as out:
        completed = subprocess.run(["ansible-playbook", "-i", inventory_path,
                                    os.path.join(deploy, playbook)] + list(args),
                                   cwd=deploy, env=env, stdout=out, stderr=subprocess.STDOUT)
    elapsed = time.monotonic() - start
    if completed.returncode != 0:
        raise SystemExit("ansible-playbook %s exited with %d; see %s"
                         % (" ".join(args), completed.returncode, log))
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--hosts", default="100,300,1000")
    parser.add_argument("--forks", type=int, default=50)
    parser.add_argument("--deploy", default=DEPLOY)
    parser.add_argument("--package")
    parser.add_argument("--floor", action="store_true",
                        help="also time one trivial module task over the same hosts")
    parser.add_argument("--work", help="folder for the hosts (by default a temporary one, removed)")
    args = parser.parse_args()
    deploy = os.path.abspath(args.deploy)

    work = args.work or tempfile.mkdtemp(prefix="flintmere-bench-")
    os.makedirs(work, exist_ok=True)
    package = args.package
    if not package:
        package = subprocess.run([os.path.join(SOURCE, "deploy", "ansible", "make-linux-package.sh"),
                                  os.path.join(work, "files")],
                                 check=True, capture_output=True, text=True).stdout.strip()
    package = os.path.abspath(package)
    adapters = os.path.join(work, "adapters.txt")
    with open(adapters, "w", encoding="utf-8") as f:
        f.write(ADAPTERS)
    config = os.path.join(work, "ansible.cfg")
    with open(config, "w", encoding="utf-8") as f:
        f.write("[defaults]\nhost_key_checking = False\nretry_files_enabled = False\n")
    home = os.path.join(work, "ansible-home")
    env = dict(os.environ, ANSIBLE_CONFIG=config, ANSIBLE_HOME=home,
               ANSIBLE_LOCAL_TEMP=os.path.join(home, "tmp"),
               ANSIBLE_REMOTE_TEMP=os.path.join(home, "remote-tmp"),
               ANSIBLE_COLLECTIONS_PATH=os.path.join(deploy, "collections") + os.pathsep
               + "/usr/share/ansible/collections",
               ANSIBLE_FORKS=str(args.forks), ANSIBLE_NOCOLOR="1",
               ANSIBLE_DEPRECATION_WARNINGS="False")

    print("role: %s, forks %d, package %s" % (deploy, args.forks, os.path.basename(package)))
    floor_play = os.path.join(work, "floor.yml")
    if args.floor:
        with open(floor_play, "w", encoding="utf-8") as f:
            f.write(FLOOR)
    print("%6s %12s %8s %8s %8s%s" % ("hosts", "first (s)", "rerun", "check", "report",
                                      " %8s   ratios to the floor: first, rerun, check"
                                      % "floor" if args.floor else ""))
    try:
        for count in [int(n) for n in args.hosts.split(",")]:
            hosts_dir = os.path.join(work, "hosts-%d" % count)
            shutil.rmtree(hosts_dir, ignore_errors=True)
            os.makedirs(hosts_dir)
            path = os.path.join(work, "inventory-%d.yml" % count)
            inventory(path, hosts_dir, count, package, adapters, work)
            log = os.path.join(work, "ansible-%d.log" % count)
            # The floor before and after the role's plays, their mean taken: a machine whose load
            # drifts during the run moves both alike.
            floors = [play(deploy, path, env, log, playbook=floor_play)] if args.floor else []
            first = play(deploy, path, env, log, "-e", "flintmere_action=update")
            rerun = play(deploy, path, env, log, "-e", "flintmere_action=update")
            # The adapters start over, so that the check finds every host out of date.
            for host in os.listdir(hosts_dir):
                state = os.path.join(hosts_dir, host, "FW", "state.txt")
                if os.path.exists(state):
                    os.remove(state)
            check = play(deploy, path, env, log, "--check", "-e", "flintmere_action=update")
            report = play(deploy, path, env, log, playbook="report.yml")
            floor = ""
            if args.floor:
                floors.append(play(deploy, path, env, log, playbook=floor_play))
                base = sum(floors) / len(floors)
                # Ratios from this run only: the machine's speed moves between runs.
                floor = " %8.1f   %.2f %.2f %.2f" % (base, first / base, rerun / base,
                                                     check / base)
            print("%6d %12.1f %8.1f %8.1f %8.1f%s" % (count, first, rerun, check, report, floor),
                  flush=True)
            shutil.rmtree(hosts_dir, ignore_errors=True)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
