// The built module loaded the way a host loads it: the loader hxhost uses too.
#pragma once

#include "ModuleLoader.h"

namespace hxtest {

using LoadedModule = hxloader::LoadedModule;

}  // namespace hxtest
