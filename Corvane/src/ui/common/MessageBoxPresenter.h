// Shows the program's MessageBoxW calls as Qt message boxes on the GUI thread. A call from
// another thread waits for the GUI thread to show the box and for the user to close it.
#pragma once

namespace qm {

// Call on the GUI thread once the application object exists; headless runs leave it out and
// keep the stand-in's recorded boxes.
void installMessageBoxPresenter();

} // namespace qm
