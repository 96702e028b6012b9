// The Windows side of interrupt handling, apart so that its decisions can be unit-tested
// without a console to send control events to.
#ifndef FLINTMERE_PLATFORM_INTERRUPT_WIN32_H_
#define FLINTMERE_PLATFORM_INTERRUPT_WIN32_H_

namespace platform {

enum ControlAction {
  CONTROL_HOLD,               // record the interrupt; the process goes on
  CONTROL_REPORT_FORCED_END,  // firmware is being written and the system will end the process
  CONTROL_PASS_ON,            // the system's default: the process ends
};
ControlAction ClassifyConsoleControl(unsigned long event, bool writing_firmware);

// A console read cut short by Ctrl+C returns before the system has run the control handler on
// its own thread; this waits up to `milliseconds` for the interrupt to be recorded.
bool WaitForInterrupt(unsigned long milliseconds);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_INTERRUPT_WIN32_H_
