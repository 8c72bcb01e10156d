/*
 * Gives the shared sequencer pointer its one definition, starting out null.
 */
#include "UpdateSequence.h"

UpdateSequence *updateSequence = nullptr;
