#include "manager/Manager.h"

int main()
{
    return ServiceWork();
}
