/*
 * Ties a started child's life to its parent's through prctl's parent-death signal.
 */
#include "support/childprocess.h"

#include <csignal>

#include <sys/prctl.h>

void dieWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}
