// The editor core lives in this folder.
