#include "service_command.h"

namespace ZrRpc {

// Service mode and the single sign-on password file are not part of this build yet, so no argument is
// recognised here and the option loop refuses every option it does not know itself.
bool service_command(int argc, char** argv, int index)
{
    (void)argc;
    (void)argv;
    (void)index;
    return false;
}

}  // namespace ZrRpc
