// The temporary folders a server process of this library makes for itself: the upload folders of requests
// ("wqweb_upload_<pid>_XXXXXX"), the trash folder ("wqweb_trash_<pid>_XXXXXX") and the interaction-request
// channel folder ("wqrc_ireq_<pid>_XXXXXX"). A process that ends at once (a signal, a crash) leaves them
// behind; the next server sweeps them at its start.
#ifndef WQWEB_WQW_TEMP_SWEEP_H
#define WQWEB_WQW_TEMP_SWEEP_H

// Removes, in the temporary folder, every such folder of this user whose process no longer runs, with the
// files in it and the folders an upload folder notes elsewhere (cgi_remove_outside_folders). Folders of
// running processes, other users and anything else stay. The number removed.
int wqw_sweep_stale_temporary_folders();

#endif  // WQWEB_WQW_TEMP_SWEEP_H
