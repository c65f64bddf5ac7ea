// Filled in by the application object.
