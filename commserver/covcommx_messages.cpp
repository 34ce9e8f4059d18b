// The port object's requests in and answers out: a client's command read
// from its mapping and queued, and confirmations and indications posted with
// their texts in the mappings.
#include "common/ovcomm_protocol.h"
#include "commserver/comm_server.h"
#include "commserver/covcommx.h"
#include "commserver/form_commx.h"
#include "platform/unicode.h"

namespace commx {

int32_t covCommx::AddToQueue1(platform::HWND hwnd, uint32_t cmd, const std::string& StringToSend,
                              int32_t param1) {
  QueueEntry entry;
  entry.cmd = cmd;
  entry.hwnd = hwnd;
  entry.text = StringToSend;
  entry.param = param1;
  AddToQueue(entry);
  return ovcomm::kOk;
}

void covCommx::AddToQueue(const QueueEntry& entry) {
  if (queue_.Store(entry, MonotonicSeconds())) DebugLog("Queue to small!!!");
  // An idle queue serves a new request soon, not at the next 100-ms tick.
  if (!QueueRunActive() && form_ != nullptr) {
    form_->TimerCheckQueue.SetInterval(kQueueSoonInterval);
    form_->TimerCheckQueue.SetEnabled(true);
  }
}

int32_t covCommx::MsgCommSend(platform::HWND hwnd, uint32_t msg, int32_t lp) {
  DebugLog("MsgCommOpen");
  const int a = server_.GetAttachedAppIndex(hwnd);
  if (a < 0) return ovcomm::kOk;
  const ovcomm::TextRef ref = ovcomm::UnpackTextRef(lp);
  if (!ovcomm::IsReadableTextRef(ref, ovcomm::kChannelSize)) return ovcomm::kOk;
  common::cMemMappedFile* input = server_.attached[static_cast<size_t>(a)].input.get();
  std::u16string text;
  if (input == nullptr ||
      input->MemRead(static_cast<int32_t>(ref.offset), static_cast<int32_t>(ref.length), text) != 0)
    return ovcomm::kOk;
  // Serial data is one byte per character; a character above 255 cannot
  // reach a device and goes as "?".
  std::string command;
  platform::Utf16ToBytes(text, &command);
  if (!command.empty() && form_ != nullptr) form_->AddToQueue(hwnd, msg, command, 0);
  return ovcomm::kOk;
}

int32_t covCommx::SendCfmInd(platform::HWND hwnd, uint32_t cfm, platform::HWND SenderhWnd,
                             int32_t param1, const std::string& StringToSend) {
  DebugLog("SendCfmInd");
  if (hwnd == 0 || hwnd == -1) return ovcomm::kOk;
  if (StringToSend.empty()) {
    platform::PostMessage(hwnd, cfm, SenderhWnd, param1);
    return ovcomm::kOk;
  }
  common::cMemMappedFile* channel = nullptr;
  if (hwnd == caller_hwnd_) {
    channel = MainChannel();
  } else {
    const int a = server_.GetAttachedAppIndex(hwnd);
    if (a >= 0) channel = server_.attached[static_cast<size_t>(a)].output.get();
  }
  // A text that cannot be written gets "nothing written" instead of a
  // reference to some other text.
  int32_t lparam = ovcomm::kErrNothing;
  size_t piece = static_cast<size_t>(ovcomm::kChannelSize) / 3;
  if (piece > ovcomm::kMaxTextChars) piece = ovcomm::kMaxTextChars;
  if (channel != nullptr &&
      channel->MemWrite(platform::BytesToUtf16(StringToSend.substr(0, piece))) == 0) {
    const auto ref = ovcomm::PackTextRef(static_cast<uint32_t>(channel->LastWritePos()),
                                         static_cast<uint32_t>(channel->LastWriteLength()));
    if (ref) lparam = *ref;
  }
  platform::PostMessage(hwnd, cfm, SenderhWnd, lparam);
  return ovcomm::kOk;
}

void covCommx::IndicateToAttached(uint32_t cfm, const std::string& text) {
  for (size_t i = 0; i < server_.attached.size(); ++i) {
    const platform::HWND h = server_.attached[i].hwnd;
    if (h != 0 && h != caller_hwnd_) SendCfmInd(h, cfm, form_hwnd_, 0, text);
  }
}

}  // namespace commx
