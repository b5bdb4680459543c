# The linkfold program (window start-up over the core).
