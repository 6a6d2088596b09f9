// Keeps an otherwise empty layer linkable.
