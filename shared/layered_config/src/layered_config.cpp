// Keeps the library non-empty while its modules arrive.
