# Live picks this folder up as the control surface "QuorvelleZuvir".

from .surface import QuorvelleZuvirSurface


def create_instance(c_instance):
    return QuorvelleZuvirSurface(c_instance)
