#include "manager/ServiceHooks.h"

#include "base/CCondition.h"

void* ThreadRun(void* /*argument*/)
{
    Qiv::PauseUntil({}, Qiv::kNever);
    return nullptr;
}

void CtrlHandler(unsigned long /*request*/) {}

void ServiceMain(int /*argc*/, char** /*argv*/) {}

int CreateProcessByService(const char* /*commandLine*/)
{
    return 0;
}
