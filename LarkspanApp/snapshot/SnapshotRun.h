#pragma once

struct SnapshotRequest;

// The screenshot run: renders one scene with sample data, without a display, into a PNG file and
// gives the exit status (0 written, 1 on any failure, with no file left). It prints nothing and
// never starts the model, so no keyring, settings file, engine, network or bus name is touched.
// Call it instead of creating any application object.
int runSnapshot(const SnapshotRequest &request, int &argc, char **argv);
