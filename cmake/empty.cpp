// Keeps an area library non-empty while its folder has no sources yet.
