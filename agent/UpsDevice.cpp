#include "agent/UpsDevice.h"
