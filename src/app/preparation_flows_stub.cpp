// Placeholder until the preparation flows land; replaced by isp_flow.cpp and verify_flow.cpp.
#include "app/preparation_flows.h"

namespace kestrix::app {

void RunIspFlow(System&) {}
void RunVerifyFlow(System&) {}

}  // namespace kestrix::app
