// Messages understood by fl_msgpeer, the peer process of the cross-process
// window tests.
//
// Command line: fl_msgpeer <caller window> [serve|hang]. The peer creates a
// window titled "msgpeer", posts kPeerReady (wParam = its window) to the
// caller and serves the messages below ("hang": it stops pumping for good).
// Before it stops pumping for a while (kPeerHang, kPeerCallLater) it writes
// kPeerStoppedLine on standard output, so that a test can act at that moment
// instead of guessing it with a sleep.
#pragma once

#include <cstdint>

namespace msgpeer {

constexpr char kPeerStoppedLine[] = "stopped pumping\n";

constexpr uint32_t kPeerReady = 2000;
// wParam = window to answer, lParam = n: posts kPeerSeq with lParam 0..n-1.
constexpr uint32_t kPeerEcho = 2001;
// lParam = sequence number; the peer checks they come in order from 0.
constexpr uint32_t kPeerSeq = 2002;
// Sent: returns how many kPeerSeq arrived in order, -1 if one was out of order.
constexpr uint32_t kPeerQuerySeq = 2003;
// Sent: returns wParam * 3 + lParam.
constexpr uint32_t kPeerCompute = 2004;
// Sent: sends kPeerCallBack (lParam as wParam) to window wParam and returns
// that answer + 1.
constexpr uint32_t kPeerSendBack = 2005;
constexpr uint32_t kPeerCallBack = 2006;
// Posted or sent: the peer stops pumping for lParam ms.
constexpr uint32_t kPeerHang = 2007;
// Posted: the peer ends its loop and exits.
constexpr uint32_t kPeerQuit = 2008;
// Sent: the peer creates a window titled "second" and returns its handle.
constexpr uint32_t kPeerNewWindow = 2009;

// Posted: the peer stops pumping for lParam ms, then sends kPeerCallBack
// (wParam 5) to window wParam; kPeerLastAnswer returns what it got.
constexpr uint32_t kPeerCallLater = 2010;
constexpr uint32_t kPeerLastAnswer = 2011;

}  // namespace msgpeer
