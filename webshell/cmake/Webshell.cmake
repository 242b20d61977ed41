# webshell_add_context(<target> CONFIG <file.json> ...): the build-time tool turns an
# application configuration (with its frontend folder and capability files) into a
# static library exposing `const webshell::Context& <name>_context()`.
# (The function joins with the host tool.)
