/*
 * Records the phones window's commands instead of carrying them out. Each command method appends
 * one short text line to calls, such as "scan 3 mode 1", so a test can compare the list with
 * expected strings in the order the window sent them. Add and AddOneOfEach fill the host's own
 * table in place, and Phones() hands that same table to the window, so the list draws known
 * entries without a manager.
 */
#include "conman/qt/sample_phones.h"

#include "conman/manager.h"

namespace conman_qt {

void SamplePhonesHost::SerialOrUSBOrIR(int32_t kind) {
  // Kind 3, for example, is recorded as "on 3".
  calls.push_back("on " + std::to_string(kind));
}

void SamplePhonesHost::StopPortsScan(int32_t kind, bool keep_servers) {
  // The suffix appears only when keep_servers is true, so kind 8 with true is recorded as "off 8
  // keep" and with false as "off 8".
  calls.push_back("off " + std::to_string(kind) + (keep_servers ? " keep" : ""));
}

void SamplePhonesHost::SwitchNokiaSearch(int32_t medium, bool on) {
  calls.push_back("nokia " + std::to_string(medium) + (on ? " on" : " off"));
}

// Flags are not recorded, and 0 is returned for any port and mode.
int32_t SamplePhonesHost::StartScanThisPort(int32_t port, uint32_t /*flags*/,
                                            conman::ScanMode mode) {
  calls.push_back("scan " + std::to_string(port) + " mode " +
                  std::to_string(static_cast<int32_t>(mode)));
  return 0;
}

int32_t SamplePhonesHost::StartPairung(int32_t index) {
  calls.push_back("pair " + std::to_string(index));
  return 0;
}

int32_t SamplePhonesHost::UnPair(int32_t index) {
  calls.push_back("unpair " + std::to_string(index));
  return 0;
}

int32_t SamplePhonesHost::InstallDriver(int32_t index, int32_t phone_type,
                                        const std::string& file) {
  calls.push_back("driver " + std::to_string(index) + " " + std::to_string(phone_type) + " " +
                  file);
  // Every call returns 4242 whatever its arguments, while the other recording commands return 0.
  return 4242;
}

int32_t SamplePhonesHost::Add(int32_t port, uint32_t flags, const std::string& manufacturer,
                              const std::string& model, const std::string& address,
                              const std::string& imei, const std::string& baud,
                              const std::string& name) {
  // The entry is filled through a reference into the table at the allocated index. Strings the
  // caller leaves out arrive as the empty defaults from the declaration.
  const int32_t i = table.Allocate();
  conman::PhoneEntry& e = table.at(i);
  e.ComPort = port;
  e.LinkFlags = flags;
  e.Manufacturer = manufacturer;
  e.Model = model;
  e.BdAddress = address;
  e.IMEI = imei;
  e.BaudRate = baud;
  e.DeviceName = name;
  return i;
}

void SamplePhonesHost::AddOneOfEach() {
  // Eight entries in the order the header comment names the kinds. Trailing arguments that are
  // left out stay empty, so several entries have no address, IMEI or name.
  Add(1, 0x1, "Sony Ericsson", "K800i", "", "35274701234567", "115200");
  Add(3, 0x4, "Nokia", "6230i", "", "35412300765432", "460800");
  Add(0, 0x4 | 0x2000, "Samsung", "SGH-E250");
  Add(4, 0x8, "Sony Ericsson", "W810i", "00:1E:45:12:34:56", "", "115200", "Anna's phone");
  Add(0, 0x8 | 0x400, "Nokia", "N95", "00:1A:DC:AB:CD:EF", "", "", "N95 office");
  Add(0, 0x8 | 0x1000, "Motorola", "RAZR V3", "00:0E:6D:01:02:03", "", "", "RAZR");
  Add(5, 0x2, "Siemens", "S65", "", "35099100111222", "57600");
  Add(0, 0x10, "Gigaset", "SL78", "", "", "", "");
}

}  // namespace conman_qt
