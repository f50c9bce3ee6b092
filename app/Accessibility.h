#pragma once
// What the accessibility bus is told about controls whose class says too little.

class QWidget;

namespace tallowmere {

// The widget is announced as a status bar (its panels as its children),
// though it is a plain frame that holds the panels and the gauge.
void exposeAsStatusBar(QWidget* widget);

} // namespace tallowmere
