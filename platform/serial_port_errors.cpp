// errno to Windows system error numbers, and the messages Windows gives them.
#include <cerrno>

#include "platform/serial_port.h"

namespace platform::serial {

// Translates POSIX errno values into Windows system error numbers, and turns those numbers into
// the message text Windows shows for them, so callers of the serial port code can test and print
// results the Windows way. WinErrorFromErrno folds several errno values into one code, and any
// errno it does not list becomes kErrorGenFailure. WinErrorMessage has text only for the codes it
// lists and formats any other code as an unknown error with its number. The two switches are
// independent: WinErrorMessage lists codes such as kErrorIoPending that WinErrorFromErrno never
// produces.
int32_t WinErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return kErrorSuccess;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK:  // the device lock is held by someone else
    case EROFS:
      return kErrorAccessDenied;
    case EBADF:
      return kErrorInvalidHandle;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case ENOTTY:
      return kErrorInvalidFunction;
    case EINVAL:
    case ERANGE:
      return kErrorInvalidParameter;
    case ENAMETOOLONG:
      return kErrorInvalidName;
    // An interrupted call is reported as an aborted operation; retrying is left to the caller.
    case EINTR:
      return kErrorOperationAborted;
    case EIO:
      return kErrorIoDevice;
    case EPIPE:
    case ENOTCONN:
      return kErrorDeviceNotConnected;
    case ETIMEDOUT:
      return kErrorTimeout;
    case EOPNOTSUPP:
      return kErrorNotSupported;
    // Any errno not listed above, for example ENOSPC, lands on the generic device failure.
    default:
      return kErrorGenFailure;
  }
}

std::string WinErrorMessage(int32_t code) {
  switch (code) {
    case kErrorSuccess:
      return "The operation completed successfully.";
    case kErrorInvalidFunction:
      return "Incorrect function.";
    case kErrorFileNotFound:
      return "The system cannot find the file specified.";
    case kErrorPathNotFound:
      return "The system cannot find the path specified.";
    case kErrorTooManyOpenFiles:
      return "The system cannot open the file.";
    case kErrorAccessDenied:
      return "Access is denied.";
    case kErrorInvalidHandle:
      return "The handle is invalid.";
    case kErrorNotEnoughMemory:
      return "Not enough memory resources are available to process this command.";
    case kErrorGenFailure:
      return "A device attached to the system is not functioning.";
    case kErrorNotSupported:
      return "The request is not supported.";
    case kErrorInvalidParameter:
      return "The parameter is incorrect.";
    case kErrorInvalidName:
      return "The filename, directory name, or volume label syntax is incorrect.";
    case kErrorOperationAborted:
      return "The I/O operation has been aborted because of either a thread exit or an "
             "application request.";
    case kErrorIoIncomplete:
      return "Overlapped I/O event is not in a signaled state.";
    case kErrorIoPending:
      return "Overlapped I/O operation is in progress.";
    case kErrorIoDevice:
      return "The request could not be performed because of an I/O device error.";
    case kErrorDeviceNotConnected:
      return "The device is not connected.";
    case kErrorTimeout:
      return "This operation returned because the timeout period expired.";
    // A code with no text here, e.g. 1234, yields "Unknown error (1234).", so the result is never
    // empty.
    default:
      return "Unknown error (" + std::to_string(code) + ").";
  }
}

}  // namespace platform::serial
