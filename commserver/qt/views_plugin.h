// The entry of ovCommX's view plugin (libovcommx_views.so): the program
// loads it when it first shows a window and a display may be there, so that
// a headless comm server never loads Qt. The plugin takes the comm server's
// code (FormCommX, the platform loop, the debug log) from the program,
// which exports its symbols.
#pragma once

namespace commx {
class FormCommX;
class FormCommXView;
}  // namespace commx

// The name the program looks up with dlsym.
inline constexpr const char* kStatusWindowViewSymbol = "fl_status_window_view";
// A new view of `form` (the caller owns it), or null when nothing can be
// drawn. `program` names the Qt application.
using StatusWindowViewEntry = commx::FormCommXView* (*)(commx::FormCommX* form,
                                                        const char* program);
