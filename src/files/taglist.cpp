/*
 * Defines the label texts for a chosen range's bounds and a recording's data marks.
 */
#include "files/taglist.h"

const char kTagStartLabel[] = "START";
const char kTagEndLabel[] = "END";
const char kTagDataStartLabel[] = "DataStart";
const char kTagDataEndLabel[] = "DataEnd";
