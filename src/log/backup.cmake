# running-connection backup and recovery
