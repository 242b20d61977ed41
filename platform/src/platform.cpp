// Keeps the library non-empty while its services arrive one by one.
