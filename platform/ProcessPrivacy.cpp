/*
 * Sets and reads the process's dumpable flag through prctl; the kernel holds the only copy of that
 * state.
 */
#include "platform/ProcessPrivacy.hpp"

#include <sys/prctl.h>

namespace corvalune {

bool ProcessPrivacy::seal() { return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0; }

bool ProcessPrivacy::unseal() { return prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) == 0; }

bool ProcessPrivacy::sealed() { return prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0; }

} // namespace corvalune
