// The shared module's own translation unit: everything else comes whole from the
// core library. The loader needs nothing at attach or detach time.
