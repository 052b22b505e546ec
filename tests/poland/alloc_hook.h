// Counts the heap blocks that the evaluator's parser takes (it alone uses
// the nothrow form of new in this test binary) and can make one of them fail.
#ifndef TESTS_POLAND_ALLOC_HOOK_H
#define TESTS_POLAND_ALLOC_HOOK_H

namespace alloc_hook {

long nothrow_live();   // nothrow blocks taken and not yet released
long nothrow_calls();  // nothrow requests since the last reset
void reset(long fail_call = 0);  // fail_call: that request (from 1) gets null; 0: none

}  // namespace alloc_hook

#endif
