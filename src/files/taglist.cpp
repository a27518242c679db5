#include "files/taglist.h"

const char kTagStartLabel[] = "START";
const char kTagEndLabel[] = "END";
