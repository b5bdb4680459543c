# The linkfold core library and its tests.
