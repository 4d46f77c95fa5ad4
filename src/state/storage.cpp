// Definitions of the global storage areas. All of them are zero at load, live
// until the library is unloaded and are shared by every routine, so the
// library serves one simulation at a time.
#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

extern "C" {
ParameterVector myparmsp;
ForcingVector myforcsp;
BaseOutputs myoutp;
MicroalgalOutputs myoutmpb;
CommonDuvrin commonduvrin;
CommonZortan commonzortan;
DimDuvrin dimduvrin;
double myzero[kLayers];
}
