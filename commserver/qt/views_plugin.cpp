/*
 * Exports the C entry point the program finds by symbol name; the caller owns the returned view.
 */
#include "commserver/qt/views_plugin.h"

#include "commserver/qt/status_window_view.h"

extern "C" __attribute__((visibility("default"))) commx::FormCommXView* fl_status_window_view(
    commx::FormCommX* form, const char* program) {
  return commx::MakeStatusWindowView(*form, program).release();
}
