"""Small run records as the tool writes them, for the filters' tests, and the path set-up that
lets a test import the collection as Ansible loads it (ansible-test puts it on the path itself)."""

import copy
import os
import sys

COLLECTIONS = os.path.abspath(os.path.join(os.path.dirname(__file__), *[os.pardir] * 7))
if COLLECTIONS not in sys.path:
    sys.path.insert(0, COLLECTIONS)

SX2 = "Simulated SX2 Dual Port 10GbE Adapter (port 1)"
SG1 = "Simulated SG1 1GbE Adapter"
SX2_AT = "PCI bus 3, device 0, function 0"
SG1_AT = "PCI bus 5, device 0, function 0"
OK_TEXT = "The operation completed successfully"


def entry(kind, installed, available, image, action=None, result=None, text=None,
          file="x.img"):
    return {"type": kind, "installed": installed, "available": available, "file": file,
            "image": image, "action": action, "result": result, "text": text}


def adapter(index, name, location, *entries):
    return {"index": index, "name": name, "location": location,
            "pci_ids": ["f1e0", "1001", "f1e0", "0001"], "segment": 0, "bus": 3, "device": 0,
            "function": index, "slot": "2", "mac": "02:5A:00:03:00:0%d" % index,
            "supported": True, "firmware_count": len(entries), "firmware": list(entries)}


BASE = {
    "schema_version": 1, "product": "Flintmere for Windows", "version": "5.0.0",
    "command_line": ["flintmere", "-n"], "options": {}, "started": "2026-05-02T10:15:00+00:00",
    "ended": "2026-05-02T10:15:03+00:00", "process_id": 4242, "exit_name": None,
    "library": {"outcome": "bound", "path": "/opt/flintmere/simvendor.so",
                "folder": "/opt/flintmere", "passed_over": [], "start_up_failed": False},
    "enumeration_failure": None, "library_result": None, "totals": None, "plan": None,
    "interrupted": False, "end": "trailer", "fault_text": None,
}


def record(mode, exit_code, adapters=(), **members):
    value = copy.deepcopy(BASE)
    value.update(mode=mode, exit_code=exit_code, adapters=list(adapters) if isinstance(adapters, tuple) else adapters)
    value.update(members)
    return value


def check_record(exit_code=4, plan=None):
    """-n over an SX2 port with a newer NVM image and an SG1 with an older one."""
    sx2 = (entry("NVM", "4.10.2", "4.20.0", "newer") if exit_code == 4
           else entry("NVM", "4.20.0", "4.20.0", "equal"))
    adapters = [adapter(0, SX2, SX2_AT, sx2),
                adapter(1, SG1, SG1_AT, entry("NVM", "1.8.0", "1.7.5", "older"))]
    if plan is None:
        plan = ([{"adapter": 0, "name": SX2, "type": "NVM", "from": "4.10.2", "to": "4.20.0",
                  "file": "sx2-nvm.img"}] if exit_code == 4 else [])
    names = {4: "CHECK_UPDATE_AVAILABLE", 5: "CHECK_ALL_CURRENT", 6: "CHECK_INSTALLED_NEWER"}
    return record("check", exit_code, adapters, plan=plan, exit_name=names.get(exit_code))


def update_record(result=0, text=OK_TEXT, exit_code=None):
    """-s that flashed the SX2's NVM with `result`."""
    adapters = [adapter(0, SX2, SX2_AT,
                        entry("NVM", "4.10.2", "4.20.0", "newer", "flashed", result, text)),
                adapter(1, SG1, SG1_AT, entry("NVM", "1.8.0", "1.7.5", "older", "declined"))]
    if exit_code is None:
        exit_code = 0 if result == 0 else result
    return record("update", exit_code, adapters,
                  totals={"adapters_updated": 1 if result == 0 else 0,
                          "last_failure": result},
                  exit_name="NOTHING_UPDATED" if exit_code == 3 else None)
