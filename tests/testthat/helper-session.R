# A long call in an R session of its own (DUVRIN loaded, a steady state
# solved once), interrupted as Ctrl-C interrupts it, `after` seconds after
# it started. Returns the session, still open until the calling test ends,
# and what the call gave: its state after up to 20 s ("ready" once it has
# ended) and its answer.
interrupted_session_call <- function(call, after = 1, env = parent.frame()) {
  session <- callr::r_session$new()
  withr::defer(session$close(), envir = env)
  session$run(function() {
    library(DUVRIN)
    invisible(duvrin_steady())
  })
  session$call(call)
  Sys.sleep(after)
  session$interrupt()
  state <- session$poll_process(20000)
  list(session = session, state = state,
       answer = if (state == "ready") session$read())
}
