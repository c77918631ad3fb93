// The engineering log's print sink, published by the installer's inventory
// just before it creates the hardware interface. Null until then; whoever
// prints to it prints nothing while it is null.
#pragma once

class PrintInterface;

namespace VelaComponent {

PrintInterface* GetEngineeringLogSink();
void SetEngineeringLogSink(PrintInterface* sink);

} // namespace VelaComponent
