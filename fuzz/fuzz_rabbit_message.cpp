/*
 * Fuzzes the parsing of a message body and the listener's handling.
 */
#include "fuzz_main.h"

GD_FUZZ_TARGET(rabbitMessage)
