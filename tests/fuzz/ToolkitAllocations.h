// For the targets whose input reaches the toolkit's variant streams (the registry store, the file
// cache's index). The toolkit reserves room for the count a stream claims before it reads an
// item, and meets an allocation the machine cannot give with std::bad_alloc, which the code under
// test survives. The sanitizer's allocator would stop the process at such a request instead:
// here it fails it as the system's allocator does, so the target sees what the program sees.
// Include it in one file of the target.
#pragma once

extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
