# The formula interface of lift() and denoise(): y ~ x read from `data` as
# lm reads it, through model.frame with `subset` and `na.action`.

# The readings of the formula method whose call is `call`, evaluated in
# `env`: the model frame of the formula `x` (the generic's first argument)
# with `data`, `subset` and `na.action` (na.omit unless given). Returns the
# positions, the readings, what na.action dropped and the axis labels.
formula_readings <- function(call, formula, na.action, env) {
  if (!inherits(formula, "formula") || length(formula) != 3L ||
      length(attr(stats::terms(formula), "term.labels")) != 1L) {
    fail(call, "the formula must be of the form y ~ x, one response and one position; it is ",
         paste(deparse(formula), collapse = " "))
  }
  frame_call <- call[c(1L, match(c("data", "subset"), names(call), 0L))]
  frame_call$formula <- formula
  frame_call$na.action <- na.action
  frame_call[[1L]] <- quote(stats::model.frame)
  frame <- eval(frame_call, env)
  list(x = frame[[2L]], y = frame[[1L]], na.action = attr(frame, "na.action"),
       names = row.names(frame),
       labels = c(x = deparse1(formula[[3L]]), y = deparse1(formula[[2L]])))
}

# Runs `expr`, reporting its errors and warnings as raised by `call`: the
# formula and many-series methods call the default method, whose own call
# would name it instead of the call the user made.
as_called <- function(call, expr) {
  withCallingHandlers(expr,
    error = function(e) stop(simpleError(conditionMessage(e), call)),
    warning = function(w) {
      warning(simpleWarning(conditionMessage(w), call))
      invokeRestart("muffleWarning")
    })
}

# A formula method: the default method `fit_default` on the readings of
# the model frame, with the user's call, what na.action dropped and the
# variables' names recorded on the result. `call` is the user's call,
# `matched` the method's match.call(), `env` where the formula was given.
fit_formula <- function(fit_default, call, matched, formula, na.action, env, ...) {
  readings <- formula_readings(matched, formula, na.action, env)
  y <- stats::setNames(readings$y, readings$names)
  object <- as_called(call, fit_default(readings$x, y, ..., na.action = NULL))
  object$call <- call
  object$na.action <- readings$na.action
  object$labels <- readings$labels
  object
}

lift.formula <- function(x, data = NULL, subset, na.action = na.omit, ...) {
  call <- generic_call("lift")
  fit_formula(lift.default, call, match.call(expand.dots = FALSE), x, na.action, parent.frame(),
              ...)
}
