"""The filter flintmere.fleet.exit_status: an exit code's meaning for an action, from
module_utils/exit_codes.py.

    {{ rc | flintmere.fleet.exit_status('update') }}
"""

try:
    from ..module_utils import exit_codes
except (ImportError, ValueError):
    # Loaded by its path (ansible-lint hands Ansible a relative collection path, a check of the
    # tree loads the file itself): the tables by their path too; they import nothing.
    import importlib.util
    import os

    _spec = importlib.util.spec_from_file_location(
        "_flintmere_fleet_exit_codes", os.path.join(os.path.dirname(os.path.dirname(
            os.path.abspath(__file__))), "module_utils", "exit_codes.py"))
    exit_codes = importlib.util.module_from_spec(_spec)
    _spec.loader.exec_module(exit_codes)

ACTIONS, SUCCESS, MODE_CODES, TOOL_CODES = (exit_codes.ACTIONS, exit_codes.SUCCESS,
                                            exit_codes.MODE_CODES, exit_codes.TOOL_CODES)
exit_status = exit_codes.exit_status


class FilterModule(object):
    def filters(self):
        return {"exit_status": exit_status}
