// Files that earlier builds kept and this one neither reads nor writes, removed at start-up so
// nothing they hold (a copy of the interface's markup with project names and thread titles)
// stays behind.
#pragma once

namespace brindlex::store {

// Removes each of them that is there; one that cannot be removed is left as it is.
void remove_files_of_earlier_builds();

}  // namespace brindlex::store
