/* A shared object that is no language library: it exports neither function. */
int lumra_not_a_language_library = 1;
